// The history store behind the real form: Import, Clear history and the Keep
// history switch reach the database, which is read back once the form is gone.
#include "app/history_keeper.h"
#include "app/main_form.h"
#include "app_support.h"
#include "dump/dump_io.h"
#include "dump/save_dump.h"
#include "store/history_db.h"
#include "store/store_worker.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>

#include <string_view>

using namespace vell;
using namespace vell::test;

namespace {

// A text item as a capture makes it.
entry_ptr text_item(std::string_view text)
{
    entry e;
    clear_entry(e);
    e.txt_ok = true;
    const std::u16string w(text.begin(), text.end());
    copy_wide_limited(w, e.txt_mem, true, 1);
    e.set_txt(w);
    describe_entry(e);
    return vell::make_item(std::move(e));
}

std::string dump_bytes(const entry_list& h, const entry_list& p)
{
    StringSink sink;
    EXPECT_TRUE(write_dump(sink, h, p));
    return sink.bytes();
}

struct Store : ::testing::Test {
    FormFixture fx;
    MainForm& form = *fx.form;
    const FormControls& c = form.controls();
    std::string store = fx.path("history.sqlite3");

    void capture(const QByteArray& text, const QStringList& want)
    {
        xclip_copy(text);
        ASSERT_TRUE(wait_until([&] { return captions(c.list) == want; })) << captions(c.list).join("|").toStdString();
    }
    // Answers the next confirmation box with `button`; its text goes to *text.
    void answer(QMessageBox::StandardButton button, std::string* text = nullptr)
    {
        answer_next<QMessageBox>([button, text](QMessageBox* box) {
            if (text)
                *text = box->text().toStdString();
            box->button(button)->click();
        });
    }
    // The store holds history and nothing else, written before a form opens it.
    void write_stored_history(const entry_list& history)
    {
        HistoryDb db;
        db.open(store, {});
        StoreChange all{StoreChange::Kind::replace};
        all.history = history;
        std::string why;
        ASSERT_TRUE(db.apply({all}, &why)) << why;
    }
    // The store's lists, read after the form has let go of it.
    DumpLists stored_after_end()
    {
        fx.form.reset();
        HistoryDb db;
        StoreOpenResult r = db.open(store, {});
        EXPECT_EQ(r.outcome, StoreOpen::opened) << r.reason;
        return r.lists;
    }
};

TEST_F(Store, ImportAndClearHistoryReachTheStore)
{
    capture("one", {":one"});
    capture("two", {":one", ":two"});
    c.b_paste->click();
    ASSERT_TRUE(wait_until([&] { return form.engine().paste_count() == 1; }));
    form.menu_saveClick();
    ASSERT_TRUE(wait_until([&] { return !form.dumps_busy(); }));
    capture("three", {":one", ":two", ":three"});
    form.import_dump(fx.path("MANUAL.Vellichorandium"));
    ASSERT_TRUE(wait_until([&] { return !form.dumps_busy(); }));
    ASSERT_EQ(captions(c.list), (QStringList{":one", ":two"}));

    // Asked first: No leaves everything.
    answer(QMessageBox::No);
    c.menu_clear->trigger();
    EXPECT_EQ(form.engine().history_count(), 2);
    std::string text;
    answer(QMessageBox::Yes, &text);
    c.menu_clear->trigger();
    EXPECT_NE(text.find("paste-list stays"), std::string::npos) << text;
    EXPECT_EQ(form.engine().history_count(), 0);
    EXPECT_EQ(form.engine().paste_count(), 1);
    capture("four", {":four"});
    const entry_list history = form.engine().history().to_list(), paste = form.engine().paste_list();

    DumpLists stored = stored_after_end();
    EXPECT_EQ(dump_bytes(stored.history, stored.paste_list), dump_bytes(history, paste));
}

TEST_F(Store, KeepHistoryOffDeletesTheStoreOnlyWhenConfirmed)
{
    capture("kept", {":kept"});
    form.history_keeper()->wait_idle();
    ASSERT_TRUE(QFile::exists(QString::fromStdString(store)));
    ASSERT_TRUE(c.menu_keephistory->isChecked());

    answer(QMessageBox::No);
    c.menu_keephistory->trigger();
    EXPECT_TRUE(c.menu_keephistory->isChecked());
    form.history_keeper()->wait_idle();
    EXPECT_TRUE(QFile::exists(QString::fromStdString(store)));

    std::string text;
    answer(QMessageBox::Yes, &text);
    c.menu_keephistory->trigger();
    EXPECT_FALSE(c.menu_keephistory->isChecked());
    EXPECT_NE(text.find(store), std::string::npos) << text;
    form.history_keeper()->wait_idle();
    EXPECT_FALSE(QFile::exists(QString::fromStdString(store)));
    QFile ini(QString::fromStdString(form.ini_path()));
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    EXPECT_TRUE(ini.readAll().contains("Keep_History=0"));

    // Off: captures go on, nothing is stored. The lists stay.
    capture("unstored", {":kept", ":unstored"});
    form.history_keeper()->wait_idle();
    EXPECT_FALSE(QFile::exists(QString::fromStdString(store)));

    // On again: everything in the window is written.
    c.menu_keephistory->trigger();
    EXPECT_TRUE(c.menu_keephistory->isChecked());
    ASSERT_TRUE(wait_until([&] { return !form.history_keeper()->restoring(); }));
    capture("after", {":kept", ":unstored", ":after"});
    const entry_list history = form.engine().history().to_list();
    DumpLists stored = stored_after_end();
    EXPECT_EQ(dump_bytes(stored.history, stored.paste_list), dump_bytes(history, {}));
}

// A stored history bigger than the part read first comes back whole: the
// newest items, then the older ones below them. What was copied at start
// goes on top, unless it repeats an older item, which stays where it is; the
// store then holds the lists as the window has them.
TEST_F(Store, ABigStoredHistoryComesBackNewestFirstAndWhole)
{
    fx.form.reset();
    const size_t n = StoreWorker::newest_first + 300;
    entry_list items;
    for (size_t i = 0; i < n; ++i)
        items.push_back(text_item("stored " + std::to_string(i)));
    ASSERT_NO_FATAL_FAILURE(write_stored_history(items));
    QFile ini(QString::fromStdString(fx.path("Vellichorandium.ini")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[Settings]\nKeep_History=1\nMax_Hist=10000\n");
    ini.close();

    auto texts = [](const SharedItems& list) {
        std::vector<std::u16string> out;
        for (const entry_ptr& e : list)
            out.emplace_back(e->txt());
        return out;
    };
    for (const char* copied : {"stored 7", "new at start"}) {
        SCOPED_TRACE(copied);
        xclip_copy(copied);
        fx.form = std::make_unique<MainForm>(portable_paths(fx.dir.path().toStdString()));
        MainForm& f = *fx.form;
        f.set_quit_on_close(false);
        f.FormCreate();
        std::vector<std::u16string> want = texts(items);
        if (std::string_view(copied) != "stored 7")
            want.push_back(u"new at start");
        ASSERT_TRUE(wait_until(
            [&] { return f.engine().history_count() == int(want.size()) && f.engine().first_poll_done(); }, 20000))
            << f.engine().history_count();
        QTest::qWait(200); // nothing more comes
        EXPECT_EQ(texts(f.engine().history()), want);
        // A delete among the older items reaches the store at its place.
        f.engine().mark_active_list(false);
        f.engine().select(false, 3);
        f.engine().delete_selected();
        items = f.engine().history().to_list();
        f.history_keeper()->wait_idle();
        fx.form.reset();
        HistoryDb db;
        StoreOpenResult r = db.open(store, {});
        ASSERT_EQ(r.outcome, StoreOpen::opened) << r.reason;
        EXPECT_EQ(dump_bytes(r.lists.history, r.lists.paste_list), dump_bytes(items, {}));
    }
}

// Nothing of the store is touched before the first capture: it is read
// after it, its items go below the capture, and the store then holds both in
// the window's order. A form that ends before its first capture leaves the
// store as it was.
TEST_F(Store, TheStoreIsReadAfterTheFirstCaptureAndKeepsBoth)
{
    fx.form.reset();
    entry_list stored;
    for (const char* t : {"stored 0", "stored 1"})
        stored.push_back(text_item(t));
    ASSERT_NO_FATAL_FAILURE(write_stored_history(stored));
    auto stored_texts = [&] {
        HistoryDb db;
        StoreOpenResult r = db.open(store, {});
        EXPECT_EQ(r.outcome, StoreOpen::opened) << r.reason;
        std::vector<std::u16string> out;
        for (const entry_ptr& e : r.lists.history)
            out.emplace_back(e->txt());
        return out;
    };
    const std::vector<std::u16string> before{u"stored 0", u"stored 1"};
    const std::vector<std::u16string> want{u"stored 0", u"stored 1", u"new at start"};
    xclip_copy("new at start");
    auto start = [&] {
        fx.form = std::make_unique<MainForm>(portable_paths(fx.dir.path().toStdString()));
        fx.form->set_quit_on_close(false);
        fx.form->FormCreate();
    };

    // Ended before the store is read. Contents read while the form was built
    // are captured before FormCreate returns: what was captured is kept on
    // top of the stored items, and without a capture the store is as it was.
    start();
    QThread::msleep(300);
    const bool captured = fx.form->engine().history_count() == 1;
    fx.form.reset();
    EXPECT_EQ(stored_texts(), captured ? want : before) << "captured at start: " << captured;
    ASSERT_NO_FATAL_FAILURE(write_stored_history(stored));

    start();
    // Not opened yet (an open store is locked to this copy), however long it waits.
    QThread::msleep(300);
    EXPECT_EQ(stored_texts(), before);
    MainForm& f = *fx.form;
    ASSERT_TRUE(wait_until([&] { return f.engine().history_count() == 3 && f.engine().first_poll_done(); }));
    std::vector<std::u16string> shown;
    for (const entry_ptr& e : f.engine().history())
        shown.emplace_back(e->txt());
    EXPECT_EQ(shown, want);
    f.history_keeper()->wait_idle();
    fx.form.reset();
    EXPECT_EQ(stored_texts(), want);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

namespace {

std::vector<std::string> captions_of(const entry_list& l)
{
    std::vector<std::string> out;
    for (const entry_ptr& e : l)
        out.push_back(caption_of(*e));
    return out;
}

// Pins outlive Import and Clear history, go out to a dump file and come back
// from one onto the shelf; a file that is no dump leaves the shelf as it was.
TEST_F(Store, PinsOutliveImportAndClearAndTravelAsDumpFiles)
{
    capture("one", {":one"});
    capture("two", {":one", ":two"});
    form.menu_saveClick(); // the MANUAL dump: one, two
    ASSERT_TRUE(wait_until([&] { return !form.dumps_busy(); }));
    capture("three", {":one", ":two", ":three"});
    form.engine().pin(form.engine().history()[2]); // three
    form.engine().pin(form.engine().history()[0]); // one, on top
    form.import_dump(fx.path("MANUAL.Vellichorandium"));
    ASSERT_TRUE(wait_until([&] { return !form.dumps_busy(); }));
    form.clear_history();
    EXPECT_EQ(captions_of(form.engine().pins()), (std::vector<std::string>{":one", ":three"}));

    const std::string out = fx.path("pins.Vellichorandium");
    form.export_pins(out);
    ASSERT_TRUE(wait_until([&] { return !form.dumps_busy(); }));
    form.engine().unpin(0);
    form.engine().unpin(0);
    ASSERT_TRUE(form.engine().pins().empty());

    // A file that is no dump: refused with Import's message, the shelf kept.
    const std::string junk = fx.path("junk.Vellichorandium");
    {
        QFile f(QString::fromStdString(junk));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a dump at all");
    }
    capture("four", {":four"});
    form.engine().pin(form.engine().history()[0]);
    std::string told;
    answer_next<QMessageBox>([&](QMessageBox* box) {
        told = box->text().toStdString();
        box->button(QMessageBox::Ok)->click();
    });
    form.import_pins(junk);
    ASSERT_TRUE(wait_until([&] { return !form.dumps_busy(); }));
    EXPECT_EQ(told, "Import error!");
    EXPECT_EQ(captions_of(form.engine().pins()), (std::vector<std::string>{":four"}));

    // The exported shelf comes back in its order, above what is there; the
    // MANUAL dump's history adds one (again: no second copy) and two.
    form.import_pins(out);
    ASSERT_TRUE(wait_until([&] { return !form.dumps_busy(); }));
    EXPECT_EQ(captions_of(form.engine().pins()), (std::vector<std::string>{":one", ":three", ":four"}));
    form.import_pins(fx.path("MANUAL.Vellichorandium"));
    ASSERT_TRUE(wait_until([&] { return !form.dumps_busy(); }));
    EXPECT_EQ(captions_of(form.engine().pins()), (std::vector<std::string>{":two", ":one", ":three", ":four"}));

    // Pins are never in a dump the user did not ask for them in.
    form.menu_saveClick();
    ASSERT_TRUE(wait_until([&] { return !form.dumps_busy(); }));
    const auto manual = load_dump(fx.path("MANUAL.Vellichorandium"));
    ASSERT_TRUE(manual);
    EXPECT_EQ(captions_of(manual->history), (std::vector<std::string>{":four"}));

    // And the store has them after the end.
    form.history_keeper()->wait_idle();
    fx.form.reset();
    HistoryDb db;
    StoreOpenResult r = db.open(store, {});
    EXPECT_EQ(captions_of(r.pins), (std::vector<std::string>{":two", ":one", ":three", ":four"}));
}

} // namespace
