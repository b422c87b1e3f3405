// Global hotkeys, the popup menu, Help, and the keyboard and mouse in the two
// lists, driven as a user would: xdotool for system-wide keys, QTest events on
// the real widgets, xclip to read what ends on the clipboard.

// Mouse events go through the window system layer, so a double click arrives
// as a real one does: press, release, press, double click, release.
#define QTEST_QPA_MOUSE_HANDLING
#include "app_support.h"

#include "app/help_text.h"
#include "dump/save_dump.h"
#include "platform/global_hotkeys.h"
#include "viewer/title.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>
#include <QtGui/qguiapplication_platform.h>
#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>

using namespace vell;
using namespace vell::test;

namespace {

// Line break of the Help text: the Help test splits on it and joins with it again, so a bare
// newline in the text would leave two lines stuck together and fail the comparison.
const QString crlf = "\r\n";

// A key combination pressed on the desktop, wherever the focus is.
void press(const char* keys)
{
    // The key goes through the X server and reaches the form as an event some time later, so the
    // effect of a press has to be waited for, not read on the next line.
    run("xdotool", {"key", keys});
}

// Reads the modifier state from the X server itself, because the key is pressed from outside and
// no widget here sees it. Without an X11 connection or a reply the answer is false, so a test
// waiting for NumLock times out instead of crashing.
bool num_lock_on()
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* conn = x11 ? x11->connection() : nullptr;
    if (!conn)
        return false;
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(conn)).data->root;
    // A pointer query is used because its reply also carries the mask of active modifiers. The
    // reply is allocated by xcb and belongs to the caller. The null error argument drops any error
    // and leaves a null reply, which both the test below and free accept.
    xcb_query_pointer_reply_t* r = xcb_query_pointer_reply(conn, xcb_query_pointer(conn, root), nullptr);
    bool on = r && (r->mask & XCB_MOD_MASK_2); // where X servers keep NumLock
    std::free(r);
    return on;
}

// A point on a line that is inside the list box, however narrow it is.
QPoint row_center(CaptionList* w, int row)
{
    // The height comes from the row and the width from the viewport, since a row can be wider than
    // the visible part and its own middle would then lie outside. The row must be scrolled into
    // view for a click there to hit it.
    return {w->viewport()->width() / 2, w->visualRect(w->model()->index(row, 0)).center().y()};
}

// GoogleTest builds this anew for each test, so each one starts with its own form. The order of
// the fields matters: form and c refer into fx, which has to be constructed first and destroyed
// last.
struct HotkeyTest : ::testing::Test {
    FormFixture fx;
    MainForm& form = *fx.form;
    const FormControls& c = form.controls();

    ::testing::AssertionResult has_captions(const QStringList& want)
    {
        // The whole list is compared on each poll, so an extra or misplaced row fails as surely as
        // a missing one. On a timeout the message shows the rows as they are then.
        if (wait_until([&] { return captions(c.list) == want; }))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "captions: " << captions(c.list).join(" | ").toStdString();
    }
    ::testing::AssertionResult clipboard_is(const QByteArray& want)
    {
        // Kept outside the lambda so that the failure message can show the last text read. The
        // clipboard may pass through other values first; only the wanted one within 3 seconds
        // counts.
        QByteArray got;
        if (wait_until([&] { return (got = xclip_paste()) == want; }, 3000))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "clipboard: \"" << got.toStdString() << "\"";
    }
    // Each copy is captured before the next one is made.
    void copy_all(const QList<QByteArray>& texts)
    {
        // Each text must be new to the history: one that is already there adds no row, and the
        // wait for exactly one more runs out. The assertion leaves only this helper, not the
        // calling test, which then goes on with fewer rows than it expects.
        for (const QByteArray& t : texts) {
            int n = c.list->count();
            xclip_copy(t);
            ASSERT_TRUE(wait_until([&] { return c.list->count() == n + 1; })) << t.toStdString();
        }
    }
    bool manual_saved() const { return QFile::exists(QString::fromStdString(fx.path("MANUAL.Vellichorandium"))); }
};

// ---------------------------------------------------------------- hotkeys

TEST(HotkeyFailureText, ListsTheRefusedNamesInTableOrder)
{
    // These are nine commands in the order of the table. The Win+Ctrl+H key is not among them,
    // which is why the message of a second copy further down has one line more.
    const Command all[] = {Command::toggle_mode,   Command::trim,    Command::add,  Command::undo,
                           Command::redo,          Command::put_all, Command::save, Command::delete_and_take,
                           Command::toggle_logging};
    EXPECT_EQ(hotkey_failure_text(all), "Can`t register:\r\n\r\n"
                                        "WIN+CTRL+X\r\nWIN+CTRL+C\r\nWIN+CTRL+V\r\nWIN+CTRL+Z\r\nWIN+CTRL+SHIFT+Z\r\n"
                                        "WIN+CTRL+A\r\nWIN+CTRL+S\r\nWIN+CTRL+D\r\nWIN+CTRL+Q\r\n");
    // Given in reverse on purpose: logging comes before redo here, yet the text lists redo first,
    // so the order is that of the table and not of the argument.
    const Command some[] = {Command::toggle_logging, Command::redo};
    EXPECT_EQ(hotkey_failure_text(some), "Can`t register:\r\n\r\nWIN+CTRL+SHIFT+Z\r\nWIN+CTRL+Q\r\n");
    // With nothing refused the text is empty, without even the heading, so an empty string can
    // stand for no message.
    EXPECT_EQ(hotkey_failure_text({}), "");
}

using Hotkeys = HotkeyTest;

TEST_F(Hotkeys, UndoRedoAndDeleteTakeThroughTheHistory)
{
    // Rows are numbered from the oldest: a is 0, b is 1, c is 2, and the newest is selected. Undo
    // steps to a lower row and takes it, redo to a higher one, so the first undo gives row 1 and
    // b.
    copy_all({"a", "b", "c"});
    press("super+ctrl+z");
    EXPECT_TRUE(clipboard_is("b"));
    EXPECT_EQ(c.list->currentRow(), 1);
    press("super+ctrl+shift+z");
    EXPECT_TRUE(clipboard_is("c"));
    press("super+ctrl+z");
    // Two steps in a row, from c at row 2 to a at row 0. Only the end is checked, as the clipboard
    // shows a only once both presses have been handled.
    press("super+ctrl+z");
    EXPECT_TRUE(clipboard_is("a"));
    ASSERT_TRUE(wait_until([&] { return c.list->currentRow() == 0; }));

    // Delete, then Take of the item that moved into the deleted one's place.
    press("super+ctrl+d");
    // Row 0 stays selected after a is gone, and b has moved up into it, so b is what gets taken.
    EXPECT_TRUE(has_captions({":b", ":c"}));
    EXPECT_TRUE(clipboard_is("b"));
    EXPECT_EQ(c.list->currentRow(), 0);
    EXPECT_EQ(c.stack->count(), 0);
}

TEST_F(Hotkeys, TrimPasteAllAndSave)
{
    // The blanks and the tab around the word are what Trim has to remove; the result goes back to
    // the clipboard, from where the next key puts it into the paste-list.
    copy_all({"  one \t"});
    press("super+ctrl+c");
    EXPECT_TRUE(clipboard_is("one"));
    press("super+ctrl+v");
    copy_all({"two"});
    press("super+ctrl+v");
    ASSERT_TRUE(wait_until([&] { return c.stack->count() == 2; }));
    // Captions in the paste-list begin with a bullet, those in the history with a colon.
    EXPECT_EQ(captions(c.stack), (QStringList{QString::fromUtf8("\u2022 one"), QString::fromUtf8("\u2022 two")}));
    press("super+ctrl+a"); // "ALL: newline" by default
    // Each item is followed by a line break, the last one too, so two items give two breaks.
    EXPECT_TRUE(clipboard_is("one\r\ntwo\r\n"));

    // Checked first, so that the file found after the key press can only come from that press.
    ASSERT_FALSE(manual_saved());
    press("super+ctrl+s");
    ASSERT_TRUE(wait_until([&] { return manual_saved(); }));
    auto lists = load_dump(fx.path("MANUAL.Vellichorandium"));
    ASSERT_TRUE(lists);
    EXPECT_EQ(lists->paste_list.size(), 2u);
    // Compared with the engine's own count instead of a fixed number, because trimming and joining
    // also put texts into the history.
    EXPECT_EQ(int(lists->history.size()), form.engine().history_count());
}

TEST_F(Hotkeys, LoggingAndWindowModeSwitchBothWays)
{
    copy_all({"before"});
    press("super+ctrl+q");
    ASSERT_TRUE(wait_until([&] { return !form.logging_on(); }));
    // The button names what a click would do next, not the present state, so it reads ENABLE while
    // logging is off.
    EXPECT_EQ(c.b_toggle->text(), "ENABLE");
    xclip_copy("while off");
    // That nothing happens cannot be waited for as an event, so the test allows a fixed time in
    // which a wrong capture would show up in the list.
    QTest::qWait(300);
    EXPECT_EQ(captions(c.list), QStringList{":before"});
    press("super+ctrl+q"); // the copy made meanwhile is picked up now
    EXPECT_TRUE(has_captions({":before", ":while off"}));
    EXPECT_TRUE(form.logging_on());

    press("super+ctrl+x");
    ASSERT_TRUE(wait_until([&] { return !form.full_mode(); }));
    // Out of full mode the form is a square of 16 by 16 pixels with its controls hidden; the width
    // is compared with 16 again on the way back.
    EXPECT_EQ(form.size(), QSize(16, 16));
    EXPECT_FALSE(c.gui->isVisible());
    press("super+ctrl+x");
    ASSERT_TRUE(wait_until([&] { return form.full_mode(); }));
    EXPECT_TRUE(c.gui->isVisible());
    EXPECT_GT(form.width(), 16);
}

TEST_F(Hotkeys, WorkWithNumLockOn)
{
    // An X key grab matches the exact set of modifiers, and NumLock counts as one. A hotkey
    // grabbed without it would stay silent while NumLock is on, although it works in the other
    // tests.
    copy_all({"x", "y"});
    // The key toggles, so NumLock has to be off when the test starts; otherwise this press turns
    // it off and the wait below fails.
    press("Num_Lock");
    // Puts the keyboard back on every way out, including a failed assertion, since NumLock belongs
    // to the whole X server and would stay on for the tests that follow. It looks at the state
    // first, because an extra press would turn NumLock on.
    struct NumLockOff {
        ~NumLockOff()
        {
            if (num_lock_on())
                press("Num_Lock");
        }
    } restore;
    ASSERT_TRUE(wait_until([] { return num_lock_on(); }, 2000));

    press("super+ctrl+z");
    EXPECT_TRUE(clipboard_is("x"));
    press("super+ctrl+s");
    EXPECT_TRUE(wait_until([&] { return manual_saved(); }));
}

TEST_F(Hotkeys, ActOnTheHistoryWhenThePasteListIsActive)
{
    copy_all({"h1", "h2"});
    c.b_paste->click(); // "h2" into the paste-list
    ASSERT_EQ(c.stack->count(), 1);
    // The click makes the paste-list active but leaves the history's own selection at row 1, and
    // that row is where undo starts from, so it arrives at h1.
    QTest::mouseClick(c.stack->viewport(), Qt::LeftButton, {}, row_center(c.stack, 0));
    ASSERT_TRUE(form.engine().stack_active());
    ASSERT_EQ(c.list->currentRow(), 1);

    press("super+ctrl+z"); // Undo on the history, not a step in the paste-list
    EXPECT_TRUE(clipboard_is("h1"));
    EXPECT_FALSE(form.engine().stack_active());
    // The active list is marked by a bold font, so exactly one of the two may be bold.
    EXPECT_TRUE(c.list->font().bold());
    EXPECT_FALSE(c.stack->font().bold());
    EXPECT_EQ(c.stack->count(), 1);
}

TEST_F(Hotkeys, ActWhileAMessageBoxIsOpenAndNothingHangs)
{
    copy_all({"p", "q"});
    // A folder where the manual dump goes makes the save fail with a message
    // of its own, opened from inside the Help box.
    ASSERT_TRUE(QDir(fx.dir.path()).mkdir("MANUAL.Vellichorandium"));

    std::string nested;
    // The results are stored and checked only after the click on Help returns. A fatal assertion
    // inside the handler would leave it early, with the box still open and the click still
    // waiting.
    bool undo_done = false, left_full = false, back_full = false;
    // Has to be set up before the click, which does not return while the box is open; everything
    // in the handler runs inside that call.
    answer_next<QMessageBox>([&](QMessageBox* help) {
        press("super+ctrl+z");
        undo_done = wait_until([&] { return xclip_paste() == "p"; }, 3000);
        // Set up before the save key is pressed, since the failing save opens its box while the
        // Help box is still waiting.
        answer_next<QMessageBox>(
            [&](QMessageBox* box) {
                nested = box->text().toStdString();
                box->close();
            },
            help);
        press("super+ctrl+s");
        wait_until([&] { return !nested.empty(); }, 3000);
        // The window mode is switched both ways with the Help box still open, which shows that
        // hiding and showing the form does not depend on the box being closed.
        press("super+ctrl+x");
        left_full = wait_until([&] { return !form.full_mode(); }, 3000);
        press("super+ctrl+x");
        back_full = wait_until([&] { return form.full_mode(); }, 3000);
        if (QApplication::activeModalWidget() == help)
            help->close();
    });
    c.b_help->click(); // returns once the box is gone
    EXPECT_TRUE(undo_done);
    // The message consists of a heading, the path of the file and the system's own reason, which
    // here is that the path is a folder.
    EXPECT_EQ(nested, "Manual save error!\n" + fx.path("MANUAL.Vellichorandium") + ": Is a directory");
    EXPECT_TRUE(left_full);
    EXPECT_TRUE(back_full);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    // Still answering afterwards.
    press("super+ctrl+shift+z");
    EXPECT_TRUE(clipboard_is("q"));
}

// ------------------------------------------------- a second running copy

// The message a second copy shows at start-up, read inside that process.
int run_second_copy()
{
    // The files of this copy live in the current folder, which the parent process sets to a
    // temporary one, so the two forms do not share a history or settings.
    MainForm form(portable_paths(QDir::currentPath().toStdString()));
    std::string shown;
    int boxes = 0;
    answer_next<QMessageBox>([&](QMessageBox* box) {
        shown = box->text().toStdString();
        ++boxes;
        box->close();
    });
    form.set_quit_on_close(false);
    form.FormCreate();
    // Then it runs on as usual: the full window and the poll.
    bool running = wait_until([&] { return form.full_mode() && form.engine().first_poll_done(); });
    QTest::qWait(200);
    // The parent reads this output as lines, and the message itself contains line breaks, so it is
    // sent as base64 on a single line. The exit code is 0 whatever happened; the verdict comes
    // from this text alone.
    std::printf("boxes=%d running=%d\ntext=%s\n", boxes, int(running),
                QByteArray::fromStdString(shown).toBase64().constData());
    std::fflush(stdout);
    return 0;
}

// The id is kept as the text xdotool printed, ready to be passed to the next command. The size
// stays at Qt's invalid -1 by -1 if no size could be read, so such a window fails a check for a
// minimum width.
struct Window {
    QString id;
    QSize size;
};

// Visible top-level windows of a process whose title matches `pattern`.
QList<Window> windows_of(qint64 pid, const QString& pattern)
{
    // Works in two steps: xdotool finds the ids, with --all demanding that process and title both
    // match, then xwininfo is run once for each id to get its size. The pattern is a regular
    // expression, so a literal dot has to be escaped.
    QList<Window> out;
    QByteArray ids =
        run("xdotool", {"search", "--all", "--onlyvisible", "--pid", QString::number(pid), "--name", pattern});
    for (const QByteArray& id : ids.split('\n')) {
        // The output ends with a line break, so splitting it leaves an empty last piece that is no
        // window.
        if (id.trimmed().isEmpty())
            continue;
        QByteArray info = run("xwininfo", {"-id", QString::fromLatin1(id.trimmed())});
        Window w{QString::fromLatin1(id.trimmed()), {}};
        for (const QByteArray& line : info.split('\n')) {
            QByteArray l = line.trimmed();
            // The number starts after the six characters of the label, so "Width: 300" gives 300;
            // the label below is one character longer.
            if (l.startsWith("Width:"))
                w.size.setWidth(l.mid(6).trimmed().toInt());
            if (l.startsWith("Height:"))
                w.size.setHeight(l.mid(7).trimmed().toInt());
        }
        out << w;
    }
    return out;
}

using SecondCopy = HotkeyTest;

TEST_F(SecondCopy, ShowsEveryRefusedHotkeyAndRunsOn)
{
    // All ten keys are refused, because the form of this test already holds them in the same X
    // session.
    const QString expected = "Can`t register:\r\n\r\nWIN+CTRL+X\r\nWIN+CTRL+C\r\nWIN+CTRL+V\r\nWIN+CTRL+Z\r\n"
                             "WIN+CTRL+SHIFT+Z\r\nWIN+CTRL+A\r\nWIN+CTRL+S\r\nWIN+CTRL+D\r\nWIN+CTRL+Q\r\n"
                             "WIN+CTRL+H\r\n";
    QTemporaryDir other;

    // The form of a second process, while this one holds the keys.
    QProcess child;
    child.setWorkingDirectory(other.path());
    // The test program starts itself; main sees the argument and runs the second form instead of
    // the tests.
    child.start(QCoreApplication::applicationFilePath(), {"--second-copy"});
    ASSERT_TRUE(child.waitForStarted());
    ASSERT_TRUE(wait_until([&] { return child.state() == QProcess::NotRunning; }, 20000));
    QByteArray out = child.readAllStandardOutput();
    EXPECT_TRUE(out.contains("boxes=1 running=1\n")) << out.toStdString();
    int at = out.indexOf("text=");
    ASSERT_GE(at, 0) << out.toStdString();
    // The five characters skipped are the label, and trimming drops the line break after the
    // base64 text.
    EXPECT_EQ(QString::fromUtf8(QByteArray::fromBase64(out.mid(at + 5).trimmed())), expected);

    // The program itself: one message box, then on to the full window. Its
    // own runtime folder, so that it does not hand over to this test's form:
    // the keys are held by some other program.
    QTemporaryDir third;
    QTemporaryDir runtime;
    QProcess prog;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", runtime.path());
    prog.setProcessEnvironment(env);
    prog.setWorkingDirectory(third.path());
    prog.start(VELL_BINARY_DIR "/vellichorandium", {"--dir", third.path()});
    ASSERT_TRUE(prog.waitForStarted());
    QList<Window> boxes;
    ASSERT_TRUE(wait_until(
        [&] {
            // Emptied on each poll, as the lambda runs several times and would otherwise count the
            // same box again. The width check leaves out a window of the small square's size.
            boxes.clear();
            for (const Window& w : windows_of(prog.processId(), "^Vellichorandium$"))
                if (w.size.width() > 16)
                    boxes << w;
            return !boxes.isEmpty();
        },
        10000));
    ASSERT_EQ(boxes.size(), 1);
    // The same message laid out here takes the same room as the one shown there.
    QMessageBox same(QMessageBox::NoIcon, "Vellichorandium", expected, QMessageBox::Ok);
    same.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&same));
    EXPECT_EQ(boxes[0].size, same.size());
    same.hide();

    // The box has to wait for an answer: the program must still be running after a pause with
    // nobody pressing anything.
    QTest::qWait(300);
    EXPECT_EQ(prog.state(), QProcess::Running);
    // A key from xdotool goes to whatever has the focus, so the box gets it first, and --sync
    // waits until it has.
    run("xdotool", {"windowfocus", "--sync", boxes[0].id});
    press("Return");
    EXPECT_TRUE(wait_until([&] { return !windows_of(prog.processId(), "Vellichorandium v1\\.2").isEmpty(); }, 10000))
        << "the full window";
    EXPECT_EQ(prog.state(), QProcess::Running);
    prog.terminate();
    // A polite request first, then force after 5 seconds, so that no copy is left holding hotkeys
    // in the session of the later tests.
    if (!prog.waitForFinished(5000))
        prog.kill();
    prog.waitForFinished(2000);
}

// ---------------------------------------------------------------- Help

using Help = HotkeyTest;

TEST_F(Help, ShowsTheHelpTextLineForLine)
{
    const QStringList lines{
        "",
        "Clipboard history manager for the Linux desktop.",
        "",
        "This program watches the clipboard (X11, or Wayland through data-control) and checks for new texts. "
        "Then it copies TXT, RTF and HTM (if any of that existed in the clipboard) to the history-list, where "
        "user can take back anything that was copied before.",
        "Application uses some predefined hotkeys with \"Win+Ctrl\" key combination, it may not work if those "
        "shortcuts are already busy by something else (on Wayland, bind keys to \"vellichorandium COMMAND\")",
        "",
        "Closing main window will hide it to a small square that always stays on top, you can drag it with "
        "mouse (also you can minimise the main window to a tray icon). double click to show the window again. "
        "Right click (Alt or Application key) to get a context menu with shortcuts.",
        "",
        "TXT, RTF and HTM buttons will show you contents of list items in simple text format, Rich text format "
        "component, or with a browser frame. Limitations:",
        "TXT shows every language, but a line over 10000 characters is not wrapped.",
        "A text with such a long line is shown only up to its first million characters.",
        "HTM is working by saving to \"" + QString::fromStdString(fx.path("tmp.htm")) +
            "\" and displaying it in a viewer that loads nothing else.",
        "",
        "Meaning of icon color:",
        "Dark blue = ready and enabled.",
        "Green = a text from clipboard was successfully copied to history.",
        "Yellow = the clipboard was checked, but this text is already in history somewhere.",
        "Purple = clipboard contents was changed, but there is no TXT, RTF or HTM.",
        "Red = the program that copied does not answer. Also on wrong actions.",
        "Black = logging is disabled. Also immediately before copying to history.",
        "Aqua = user operation in progress: saving, reverting, viewing, etc.",
    };
    // Guards the table above: neighbouring string literals join into one, so a forgotten comma
    // would silently merge two lines.
    ASSERT_EQ(lines.size(), 21);

    QString text, title;
    // Starts with a value the box must not have, so the check for no icon cannot pass if the
    // handler never ran.
    QMessageBox::Icon icon = QMessageBox::Warning;
    int buttons = 0;
    answer_next<QMessageBox>([&](QMessageBox* box) {
        text = box->text();
        title = box->windowTitle();
        icon = box->icon();
        buttons = int(box->buttons().size());
        box->close();
    });
    c.b_help->click();
    // Compared line by line first, because a mismatch in a list is easier to read than one in the
    // whole text; the next check then covers the exact string.
    EXPECT_EQ(text.split(crlf), lines);
    EXPECT_EQ(text, lines.join(crlf)); // no break after the last line
    EXPECT_EQ(text.toStdString(), help_text(fx.path("tmp.htm")));
    EXPECT_EQ(title, QGuiApplication::applicationDisplayName());
    EXPECT_EQ(icon, QMessageBox::NoIcon);
    EXPECT_EQ(buttons, 1);
}

// ---------------------------------------------------------------- the popup menu

using PopupMenu = HotkeyTest;

TEST_F(PopupMenu, HasItsItemsWithQuitAsTheBoldDefault)
{
    // The key names are part of the visible text. The empty entry is the separator between the
    // older items and the ones about picking and pins.
    const QStringList want{"Show main window | Win+Ctrl+X",
                           "Trim clipboard text | Win+Ctrl+C",
                           "Dump clipboard | Win+Ctrl+V",
                           "Get all dumped | Win+Ctrl+A",
                           "Save buffers | Win+Ctrl+S",
                           "Undo   | Win+Ctrl+Z",
                           "Redo   | Win+Ctrl+Shift+Z",
                           "Delete | Win+Ctrl+D",
                           "Toggle logging | Win+Ctrl+Q",
                           "--- Logging enabled ---",
                           "Reset window position",
                           "Start at login",
                           "Keep clipboard",
                           "Keep history",
                           "Clear history…",
                           "Quit   | Alt+F4",
                           "Tray <> Square",
                           "",
                           "Pick from history | Win+Ctrl+H",
                           "Pinned items…",
                           "Export pinned items…",
                           "Import pinned items…",
                           "Paste after pick",
                           "Paste key"};
    QStringList got;
    for (QAction* a : c.menu->actions()) {
        got << a->text();
        // The actions carry no shortcut of their own: the keys are grabbed for the whole desktop,
        // and the label only tells the user about them.
        EXPECT_TRUE(a->shortcut().isEmpty()) << a->text().toStdString();
    }
    EXPECT_EQ(got, want);
    EXPECT_EQ(c.menu->defaultAction(), c.menu_exit);
    EXPECT_TRUE(c.menu_exit->font().bold());
    EXPECT_FALSE(c.menu_undo->font().bold());
    // This entry is a status line, not a command: its text changes with logging, and being
    // disabled it cannot be chosen.
    EXPECT_FALSE(c.menu_sep->isEnabled());
    EXPECT_TRUE(c.menu_keep->isCheckable());
    EXPECT_TRUE(c.menu_keep->isChecked());
}

TEST_F(PopupMenu, OpensOnTheSquareOnly)
{
    // The Application key does nothing in the full window.
    QTest::keyClick(&form, Qt::Key_Menu);
    QTest::keyClick(c.list, Qt::Key_Menu);
    EXPECT_FALSE(c.menu->isVisible());

    c.b_close->click();
    ASSERT_FALSE(form.full_mode());
    form.move(100, 200);
    ASSERT_TRUE(wait_until([&] { return form.pos() == QPoint(100, 200); }));

    QTest::mouseClick(&form, Qt::RightButton, {}, QPoint(8, 8));
    ASSERT_TRUE(wait_until([&] { return c.menu->isVisible(); }));
    // The menu opens at the corner of the square and not under the pointer, which was at (108,
    // 208) on the screen.
    EXPECT_EQ(c.menu->pos(), QPoint(100, 200));
    c.menu->hide();

    QTest::keyClick(&form, Qt::Key_Menu);
    ASSERT_TRUE(wait_until([&] { return c.menu->isVisible(); }));
    EXPECT_EQ(c.menu->pos(), QPoint(100, 200));
    c.menu->hide();

    // Partly off the screen: the right button keeps the menu's corner on it.
    form.move(-6, -4);
    ASSERT_TRUE(wait_until([&] { return form.pos() == QPoint(-6, -4); }));
    // The pointer is at (6, 8) on the screen, so the click is a possible one, while the corner of
    // the square is at (-6, -4); the menu's position is raised to (0, 0) in both directions.
    QTest::mouseClick(&form, Qt::RightButton, {}, QPoint(12, 12));
    ASSERT_TRUE(wait_until([&] { return c.menu->isVisible(); }));
    EXPECT_EQ(c.menu->pos(), QPoint(0, 0));
    c.menu->hide();
}

TEST_F(PopupMenu, EveryItemReachesItsCommand)
{
    copy_all({"m1", " m2 ", "m3"});
    c.b_close->click();
    ASSERT_FALSE(form.full_mode());

    // A real click on an item of the open menu.
    QTest::mouseClick(&form, Qt::RightButton, {}, QPoint(8, 8));
    ASSERT_TRUE(wait_until([&] { return c.menu->isVisible(); }));
    QTest::mouseClick(c.menu, Qt::LeftButton, {}, c.menu->actionGeometry(c.menu_save).center());
    EXPECT_TRUE(wait_until([&] { return manual_saved(); }));
    EXPECT_FALSE(c.menu->isVisible());

    // From here on the actions are triggered directly, which runs the same command without opening
    // the menu each time. Undo moves from m3 at row 2 to row 1.
    c.menu_undo->trigger();
    EXPECT_TRUE(clipboard_is(" m2 "));
    c.menu_trim->trigger();
    EXPECT_TRUE(clipboard_is("m2"));
    c.menu_paste->trigger();
    EXPECT_EQ(captions(c.stack), QStringList{QString::fromUtf8("\u2022 m2")});
    c.menu_all->trigger();
    EXPECT_TRUE(clipboard_is("m2\r\n"));
    // The rows are now m1, " m2 ", m3, m2 and the joined text. The steps below rely on this order,
    // so it is waited for.
    ASSERT_TRUE(wait_until([&] { return c.list->count() == 5; })); // the trimmed and the joined one

    c.list->setCurrentRow(2); // "m3"
    // Redo goes from row 2 to row 3, the trimmed text that was added after m3.
    c.menu_redo->trigger();
    EXPECT_TRUE(clipboard_is("m2"));
    const int before = c.list->count();
    c.list->setCurrentRow(0);
    c.menu_delete->trigger(); // "m1" goes, " m2 " is taken
    // One row less and no new one: the text taken after the deletion is already in the history, so
    // capturing it adds nothing.
    EXPECT_EQ(c.list->count(), before - 1);
    EXPECT_TRUE(clipboard_is(" m2 "));

    c.menu_toggle->trigger();
    EXPECT_FALSE(form.logging_on());
    EXPECT_EQ(c.menu_sep->text(), "--- Logging DISABLED ---");
    c.menu_toggle->trigger();
    EXPECT_TRUE(form.logging_on());
    EXPECT_EQ(c.menu_sep->text(), "--- Logging enabled ---");

    // The starting mode is remembered instead of assumed; two switches must lead back to it, and
    // neither may open the full window.
    const bool tray = form.tray_mode();
    c.menu_mode->trigger();
    EXPECT_NE(form.tray_mode(), tray);
    EXPECT_FALSE(form.full_mode());
    c.menu_mode->trigger();
    EXPECT_EQ(form.tray_mode(), tray);

    c.menu_reset->trigger(); // ends in the full window at the default place
    EXPECT_TRUE(form.full_mode());
    c.b_close->click();
    c.menu_show->trigger();
    EXPECT_TRUE(form.full_mode());
    // Unlike Win+Ctrl+X, which switches back and forth, this item only ever leads to the full
    // window.
    c.menu_show->trigger(); // nothing to do in the full window
    EXPECT_TRUE(form.full_mode());

    c.menu_exit->trigger();
    EXPECT_TRUE(wait_until([&] { return !form.isVisible(); }));
    EXPECT_TRUE(QFile::exists(QString::fromStdString(fx.path("Vellichorandium.ini"))));
}

// ---------------------------------------------------------------- keys and mouse in the lists

using ListInput = HotkeyTest;

TEST_F(ListInput, KeysInTheHistory)
{
    copy_all({"k0", "k1", "k2", "k3", " k4 "});
    CaptionList* list = c.list;

    // The cases build on each other, so their order matters: each one starts from the rows the
    // previous one left. Delete keeps the row number, or steps back if the last row went;
    // Backspace selects the row before, or stays at 0.
    struct Case {
        const char* what;
        int row;
        Qt::Key key;
        QStringList left;
        int selected;
    } deletes[] = {
        {"Delete of the second", 1, Qt::Key_Delete, {":k0", ":k2", ":k3", ": k4 "}, 1},
        {"Backspace on the second", 1, Qt::Key_Backspace, {":k0", ":k3", ": k4 "}, 0},
        {"Backspace on the first", 0, Qt::Key_Backspace, {":k3", ": k4 "}, 0},
        {"Delete of the last", 1, Qt::Key_Delete, {":k3"}, 0},
    };
    for (const Case& k : deletes) {
        list->setCurrentRow(k.row);
        QTest::keyClick(list, k.key);
        EXPECT_EQ(captions(list), k.left) << k.what;
        EXPECT_EQ(list->currentRow(), k.selected) << k.what;
        // The widget and the engine each keep a count, and a deletion has to reach both.
        EXPECT_EQ(form.engine().history_count(), list->count()) << k.what;
    }
    // The rows are now k3, " k5 " and k6, so row 1 is the text with blanks around it.
    copy_all({" k5 ", "k6"});

    list->setCurrentRow(1);
    QTest::keyClick(list, Qt::Key_Return); // Take
    EXPECT_TRUE(clipboard_is(" k5 "));
    // Selected again because the Take and Trim of Insert must start from the untrimmed row.
    list->setCurrentRow(1);
    QTest::keyClick(list, Qt::Key_Insert); // Take, then Trim
    EXPECT_TRUE(clipboard_is("k5"));

    // Left shows the settings panel; Right walks TXT, RTF, HTM and round again.
    list->setCurrentRow(0);
    QTest::keyClick(list, Qt::Key_Left);
    EXPECT_TRUE(c.p_settings->isVisible());
    EXPECT_EQ(list->currentRow(), 0) << "Left does not move the selection";
    // The views are built on first use: looked up once shown.
    for (const char* name : {"e_txt", "e_rtf", "p_htm", "e_txt"}) {
        QTest::keyClick(list, Qt::Key_Right);
        const auto* view = form.findChild<QWidget*>(name);
        ASSERT_NE(view, nullptr) << name;
        EXPECT_TRUE(view->isVisible()) << name;
        EXPECT_FALSE(c.p_settings->isVisible());
    }
    EXPECT_EQ(c.e_txt->toPlainText(), "k3");
    QTest::keyClick(list, Qt::Key_Left);
    EXPECT_TRUE(c.p_settings->isVisible());

    QTest::keyClick(list, Qt::Key_Escape);
    EXPECT_FALSE(form.full_mode());
    EXPECT_EQ(form.size(), QSize(16, 16));
}

TEST_F(ListInput, InsertInThePasteListPastes)
{
    copy_all({"first"});
    c.b_paste->click();
    copy_all({"second"});
    QTest::mouseClick(c.stack->viewport(), Qt::LeftButton, {}, row_center(c.stack, 0));
    ASSERT_TRUE(form.engine().stack_active());
    QTest::keyClick(c.stack, Qt::Key_Insert);
    // The paste-list grows by one while the history stays at two rows, so pasting adds nothing to
    // the history.
    EXPECT_EQ(c.stack->count(), 2);
    EXPECT_FALSE(form.engine().stack_active()) << "Paste makes the history active";
    EXPECT_EQ(c.list->count(), 2);
}

TEST_F(ListInput, KeysActOnTheActiveListNotTheFocusedOne)
{
    copy_all({"h0", "h1", "h2"});
    c.b_paste->click();
    copy_all({"h3"});
    QTest::mouseClick(c.stack->viewport(), Qt::LeftButton, {}, row_center(c.stack, 0));
    ASSERT_TRUE(form.engine().stack_active());
    ASSERT_TRUE(c.stack->hasFocus());
    // This separates the two notions the test is about: the focus stays in the paste-list, but the
    // history becomes the active list. The keys below are all sent to the paste-list widget and
    // have to change the history.
    QTest::keyClick(c.stack, Qt::Key_Insert); // Paste: the history is the active list now
    ASSERT_EQ(c.stack->count(), 2);
    ASSERT_FALSE(form.engine().stack_active());
    ASSERT_EQ(c.list->currentRow(), 3);

    // Removes h3, the selected last row, so the selection falls back to h2 at row 2, which is what
    // Return then takes.
    QTest::keyClick(c.stack, Qt::Key_Delete);
    EXPECT_EQ(captions(c.list), (QStringList{":h0", ":h1", ":h2"}));
    EXPECT_EQ(c.stack->count(), 2);
    QTest::keyClick(c.stack, Qt::Key_Return); // Take of the history's selection
    EXPECT_TRUE(clipboard_is("h2"));
    QTest::keyClick(c.stack, Qt::Key_Backspace);
    EXPECT_EQ(captions(c.list), (QStringList{":h0", ":h1"}));
    EXPECT_EQ(c.list->currentRow(), 1);

    // The focus coming back to the paste-list with the window (after a
    // message box, or from another program) is no change of list: the
    // history stays the active one.
    answer_next<QMessageBox>([](QMessageBox* box) { box->close(); });
    c.b_help->click();
    form.activateWindow();
    ASSERT_TRUE(wait_until([&] { return c.stack->hasFocus(); }, 2000));
    // Gives a late focus event time to do harm, since the next check is that nothing has changed.
    QTest::qWait(50);
    EXPECT_FALSE(form.engine().stack_active());
    QTest::keyClick(c.stack, Qt::Key_Delete);
    // Row 1 was selected, so h1 is what goes, and both items in the paste-list are still there.
    EXPECT_EQ(captions(c.list), QStringList{":h0"});
    EXPECT_EQ(c.stack->count(), 2);

    // Focus entering a list makes it the active one.
    c.stack->setCurrentRow(0);
    // The focus is moved away first, so that setting it on the paste-list is a real change and
    // produces an event.
    c.list->setFocus();
    ASSERT_TRUE(wait_until([&] { return !form.engine().stack_active(); }));
    c.stack->setFocus();
    ASSERT_TRUE(wait_until([&] { return form.engine().stack_active(); }));
    QTest::keyClick(c.stack, Qt::Key_Delete);
    EXPECT_EQ(c.stack->count(), 1);
    EXPECT_EQ(c.list->count(), 1);
}

TEST_F(ListInput, MouseInTheLists)
{
    copy_all({"r0", "r1", "r2"});
    CaptionList* list = c.list;
    // The window title when no item is selected; with a selection it differs from this, which
    // makes the title a sign of whether the form knows about the deselection.
    const QString bare_title = QString::fromUtf8(title_suffix.data(), qsizetype(title_suffix.size()));

    // Double click takes the item, in either list.
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, row_center(list, 1));
    EXPECT_EQ(list->currentRow(), 1);
    EXPECT_TRUE(clipboard_is("r1"));
    c.b_paste->click();
    copy_all({"r3"});
    // The clipboard holds r3 by now, so finding r1 there can only come from the paste-list's item.
    QTest::mouseDClick(c.stack->viewport(), Qt::LeftButton, {}, row_center(c.stack, 0));
    EXPECT_EQ(c.stack->currentRow(), 0);
    EXPECT_TRUE(clipboard_is("r1")) << "the paste-list's item";

    // Right button in the history: first it deselects, then shows the settings panel.
    list->setCurrentRow(2);
    c.b_txt->click();
    ASSERT_TRUE(c.e_txt->isVisible());
    ASSERT_NE(form.windowTitle(), bare_title);
    QTest::mouseClick(list->viewport(), Qt::RightButton, {}, row_center(list, 0));
    EXPECT_TRUE(list->selectionModel()->selectedIndexes().isEmpty());
    EXPECT_EQ(form.windowTitle(), bare_title);
    EXPECT_TRUE(c.e_txt->isVisible());
    // Deselecting clears the title but not the view, so r2 can still be read there.
    EXPECT_EQ(c.e_txt->toPlainText(), "r2") << "the view keeps its contents";
    QTest::mouseClick(list->viewport(), Qt::RightButton, {}, row_center(list, 0));
    EXPECT_TRUE(c.p_settings->isVisible());
    EXPECT_TRUE(list->selectionModel()->selectedIndexes().isEmpty()) << "a right click selects nothing";

    // A quick second right click arrives as a double click: it neither takes nor selects.
    for (int row : {3, 0}) {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row_center(list, row));
        c.b_take->click();
        ASSERT_TRUE(clipboard_is(row == 3 ? "r3" : "r0"));
        QTest::mouseClick(list->viewport(), Qt::RightButton, {}, row_center(list, 0));
        QTest::mouseDClick(list->viewport(), Qt::RightButton, {}, row_center(list, 0));
        EXPECT_TRUE(list->selectionModel()->selectedIndexes().isEmpty()) << row;
        EXPECT_TRUE(c.p_settings->isVisible()) << row;
        // A wrong Take would reach the clipboard a little later, so the test waits before reading
        // it.
        QTest::qWait(100);
        EXPECT_EQ(xclip_paste(), row == 3 ? "r3" : "r0") << row;
    }

    // Right button on a view button shows the settings panel, and only that.
    list->setCurrentRow(0);
    c.b_rtf->click();
    ASSERT_TRUE(c.e_rtf->isVisible());
    QTest::mouseClick(c.b_txt, Qt::RightButton);
    EXPECT_TRUE(c.p_settings->isVisible());
    // The text view was not open before, so it staying hidden shows that the right button did not
    // also act as a normal click.
    EXPECT_FALSE(c.e_txt->isVisible());
}

} // namespace

// The same program serves as the test runner and as the second process. The argument is looked at
// after the QApplication exists, which the second form needs too, and before GoogleTest starts, so
// the child runs no tests.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // The Help test compares the title of its box with this name.
    QApplication::setApplicationDisplayName("Vellichorandium");
    // Tests close and hide the form and go on using the application, so the last window going away
    // must not end it.
    QApplication::setQuitOnLastWindowClosed(false);
    if (argc > 1 && QByteArray(argv[1]) == "--second-copy")
        return run_second_copy();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
