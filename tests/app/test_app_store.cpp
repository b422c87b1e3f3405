// The history store behind the real form: Import, Clear history and the Keep
// history switch reach the database, which is read back once the form is gone.
#include "app/history_keeper.h"
#include "app/main_form.h"
#include "app_support.h"
#include "dump/dump_io.h"
#include "dump/save_dump.h"
#include "store/history_db.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>

using namespace vell;
using namespace vell::test;

namespace {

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
    const entry_list history = form.engine().history(), paste = form.engine().paste_list();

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
    const entry_list history = form.engine().history();
    DumpLists stored = stored_after_end();
    EXPECT_EQ(dump_bytes(stored.history, stored.paste_list), dump_bytes(history, {}));
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
