// Saves and imports run on the dump worker while the form goes on capturing
// from the real X11 clipboard. The worker is held paused where a test needs a
// capture to land while a save or an import is under way.
#include "app/main_form.h"
#include "app_support.h"
#include "dump/dump_worker.h"
#include "dump/save_dump.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QMessageBox>

using namespace vell;
using namespace vell::test;

namespace {

struct Dumps : ::testing::Test {
    FormFixture fx;
    MainForm& form = *fx.form;
    const FormControls& c = form.controls();

    // Copies text and waits until the list shows exactly want, so the capture has landed before
    // the next step. want is the whole list, earlier captions included.
    void capture(const QByteArray& text, const QStringList& want)
    {
        xclip_copy(text);
        ASSERT_TRUE(wait_until([&] { return captions(c.list) == want; })) << captions(c.list).join("|").toStdString();
    }
    bool dumps_done()
    {
        return wait_until([&] { return !form.dumps_busy(); }, 20000);
    }
    // Captions made from the items in a file, in the same form as the list box shows, so both can
    // be compared with one kind of list.
    static QStringList captions_in(const DumpLists& l)
    {
        QStringList out;
        for (auto& e : l.history)
            out << QString::fromStdString(caption_of(*e));
        return out;
    }
};

TEST_F(Dumps, ASaveHoldsExactlyTheListsAsTheyWereWhenAskedFor)
{
    capture("a", {":a"});
    capture("b", {":a", ":b"});
    // Paused before the save is asked for, so the job is still waiting when "c" is captured; the
    // file must then hold the lists of the moment of asking.
    form.dump_worker().pause();
    form.menu_saveClick();
    EXPECT_EQ(form.shown_color(), Color::aqua);
    EXPECT_TRUE(form.dumps_busy());
    capture("c", {":a", ":b", ":c"}); // the loop runs while the save waits
    EXPECT_EQ(form.shown_color(), Color::lime);
    form.dump_worker().resume();
    ASSERT_TRUE(dumps_done());

    auto lists = load_dump(fx.path("MANUAL.Vellichorandium"));
    ASSERT_TRUE(lists);
    EXPECT_EQ(captions_in(*lists), (QStringList{":a", ":b"}));
    EXPECT_TRUE(form.engine().history_changed()); // "c" waits for the next save
    EXPECT_TRUE(wait_until([&] { return form.shown_color() == Color::blue; }));
}

TEST_F(Dumps, SavesAskedForWhileOneWaitsAreWrittenOnceWithTheNewestLists)
{
    capture("one", {":one"});
    form.dump_worker().pause();
    int before = form.dump_worker().jobs_started();
    form.menu_saveClick();
    capture("two", {":one", ":two"});
    form.menu_saveClick();
    form.menu_saveClick();
    form.t_autosaveTimer(); // another file: a job of its own
    form.dump_worker().resume();
    ASSERT_TRUE(dumps_done());
    // Three manual saves share one job and the autosave takes the other. The absent .old below
    // tells the same: a second manual write would have left the first as its predecessor.
    EXPECT_EQ(form.dump_worker().jobs_started() - before, 2);
    auto manual = load_dump(fx.path("MANUAL.Vellichorandium"));
    ASSERT_TRUE(manual);
    EXPECT_EQ(captions_in(*manual), (QStringList{":one", ":two"}));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(fx.path("MANUAL.Vellichorandium.old"))));
    EXPECT_TRUE(QFile::exists(QString::fromStdString(fx.path("AUTOSAVE.Vellichorandium"))));
}

TEST_F(Dumps, ImportDuringCapturesEndsWithTheFilesListsOrChangesNothing)
{
    capture("in file", {":in file"});
    form.menu_saveClick();
    ASSERT_TRUE(dumps_done());
    capture("later", {":in file", ":later"});

    form.dump_worker().pause();
    // The import is asked for before "during" is captured but finishes after it, and the file's
    // one item replaces all three lines.
    form.import_dump(fx.path("MANUAL.Vellichorandium"));
    capture("during", {":in file", ":later", ":during"});
    form.dump_worker().resume();
    ASSERT_TRUE(dumps_done());
    EXPECT_EQ(captions(c.list), QStringList{":in file"});
    ASSERT_EQ(form.engine().history_count(), 1);
    EXPECT_EQ(form.engine().history()[0]->txt(), u"in file");

    // A file cut short: the message, and the lists as they are by then.
    QFile whole(QString::fromStdString(fx.path("MANUAL.Vellichorandium")));
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    QByteArray bytes = whole.readAll();
    QFile cut(QString::fromStdString(fx.path("cut.Vellichorandium")));
    ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
    // Three bytes short of a whole dump: it begins like a proper one, unlike a file of junk.
    cut.write(bytes.left(bytes.size() - 3));
    cut.close();
    form.dump_worker().pause();
    form.import_dump(cut.fileName().toStdString());
    capture("kept", {":in file", ":kept"});
    std::string message;
    // Set up before resume, since the box opens only once the worker has run the import.
    answer_next<QMessageBox>([&](QMessageBox* box) {
        message = box->text().toStdString();
        box->close();
    });
    form.dump_worker().resume();
    ASSERT_TRUE(dumps_done());
    EXPECT_EQ(message, "Import error!");
    EXPECT_EQ(captions(c.list), (QStringList{":in file", ":kept"}));
    EXPECT_EQ(form.engine().history_count(), 2);
}

TEST_F(Dumps, QuitDuringASaveHidesAtOnceAndCompletesTheSave)
{
    // 4 << 20 is 4194304 characters, of which the caption shows the first 200 between the colon
    // and an ellipsis.
    std::string big(4 << 20, 'q');
    capture(QByteArray::fromStdString(big), {QString::fromStdString(":" + big.substr(0, 200)) + QChar(0x2026)});
    capture("last", {QString::fromStdString(":" + big.substr(0, 200)) + QChar(0x2026), ":last"});
    form.dump_worker().pause();
    form.menu_saveClick(); // under way when Quit comes
    form.b_quitClick();
    // The window and the tray icon go at once, but the form stays busy until the waiting manual
    // save and the exit save are both written.
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.tray_icon(), nullptr);
    EXPECT_TRUE(form.dumps_busy());
    form.b_quitClick(); // a second Quit changes nothing
    form.dump_worker().resume();
    ASSERT_TRUE(dumps_done());

    // The manual save asked for before Quit and the exit save each hold both items, the large one
    // at its full length.
    for (const char* name : {"MANUAL.Vellichorandium", "LASTCLOSE.Vellichorandium"}) {
        auto lists = load_dump(fx.path(name));
        ASSERT_TRUE(lists) << name;
        ASSERT_EQ(lists->history.size(), 2u) << name;
        EXPECT_EQ(lists->history[0]->txt().size(), big.size()) << name;
        EXPECT_EQ(lists->history[1]->txt(), u"last") << name;
    }
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // Tests close and hide their windows; this keeps the application from quitting when the last
    // one goes.
    QApplication::setQuitOnLastWindowClosed(false);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
