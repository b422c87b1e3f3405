// The full window, the square and the tray icon under a real window manager
// (openbox) and a real tray host (tint2); xdotool and wmctrl act as the user.
#include "app_support.h"

#include "app/session_end.h"
#include "app/splitter_bar.h"
#include "settings/ini_file.h"

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QProcess>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWindow>
#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <optional>

using namespace vell;
using namespace vell::test;

namespace {

// The order is a contract: Keys, write_keys(), full_keys() and bare indices in the tests all rely
// on it. Index 2 is Full_W, 4 is List_S, 6 is Pos_X and 7 is Pos_Y, so a key inserted in the
// middle would shift them without a compile error.
constexpr std::array<const char*, 8> window_keys{"Full_X", "Full_Y", "Full_W", "Full_H",
                                                 "List_S", "Save_S", "Pos_X",  "Pos_Y"};
using Keys = std::array<std::optional<int>, 8>;

// Hexadecimal with the 0x prefix, the notation the X command line tools take for a window id: 255
// becomes 0xff.
QString hex_id(WId id)
{
    return "0x" + QString::number(qulonglong(id), 16);
}

// The window's X id as it is now: changing the window flags makes a new one,
// which QWidget::winId() does not always report.
WId native_id(QWidget& w)
{
    // The fallback matters before the widget has a native window; QWidget::winId() then creates
    // one.
    return w.windowHandle() ? w.windowHandle()->winId() : w.winId();
}

QString xid(QWidget& w)
{
    return hex_id(native_id(w));
}

QByteArray xprop(const QString& id, const char* property)
{
    return run("xprop", {"-id", id, property});
}

// Client windows bottom to top, as the window manager stacks them.
QStringList stacking()
{
    // The property prints as text, then '#', then hexadecimal ids separated by commas. They are
    // turned into decimal, so callers must compare with QString::number() of an id and not with
    // xid(): 0x1a is listed as 26. Without a '#' in the output the list is empty.
    QString out = QString::fromLatin1(run("xprop", {"-root", "_NET_CLIENT_LIST_STACKING"}));
    QStringList ids;
    for (const QString& part : out.section('#', 1).split(',', Qt::SkipEmptyParts))
        ids << QString::number(part.trimmed().toULongLong(nullptr, 16));
    return ids;
}

QColor pixel_on_screen(QPoint at)
{
    // Window 0 stands for the whole screen, so this reads what is really displayed at that point,
    // including another window lying on top. A failed grab gives an invalid colour, which equals
    // none of the expected ones and lets a surrounding wait go on.
    QImage img = QGuiApplication::primaryScreen()->grabWindow(0, at.x(), at.y(), 1, 1).toImage();
    return img.isNull() ? QColor() : img.pixelColor(0, 0);
}

// The tray host has embedded the icon and shows it: the icon's window is
// viewable (which needs every parent up to the root mapped).
bool icon_in_tray()
{
    // Qt's icon widget has a private class, so it can be recognised only by its class name. The
    // handle() test comes before winId() because QWindow::winId() would create a native window
    // where there is none yet.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->inherits("QSystemTrayIconSys") && w->windowHandle() && w->windowHandle()->handle())
            return run("xwininfo", {"-id", hex_id(w->windowHandle()->winId())}).contains("IsViewable");
    return false;
}

// Finds the icon window the same way as icon_in_tray(), but without asking whether it is mapped.
// Returns 0 while there is no native icon window.
WId tray_icon_window()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->inherits("QSystemTrayIconSys") && w->windowHandle() && w->windowHandle()->handle())
            return w->windowHandle()->winId();
    return 0;
}

// This program's viewable top-level windows other than the tray icon.
QStringList shown_windows()
{
    QStringList out;
    // Decimal, because xdotool prints its ids that way. With no icon this is "0", which matches no
    // window, so nothing is filtered out.
    const QString icon = QString::number(tray_icon_window());
    for (const QByteArray& id : run("xdotool", {"search", "--all", "--onlyvisible", "--pid",
                                                QString::number(QCoreApplication::applicationPid()), ""})
                                    .split('\n'))
        if (!id.isEmpty() && QString::fromLatin1(id) != icon)
            out << QString::fromLatin1(id) + " " +
                       QString::fromLatin1(run("xwininfo", {"-id", QString::fromLatin1(id)})).simplified();
    return out;
}

// This program's windows in the window manager's client list (the taskbar's source).
QStringList managed_windows()
{
    // The client list covers the windows of all programs, so each one is asked for its process id.
    // WM_STATE is added to the result to make a failed comparison readable.
    QStringList out;
    QString list = QString::fromLatin1(run("xprop", {"-root", "_NET_CLIENT_LIST"}));
    for (const QString& part : list.section('#', 1).split(',', Qt::SkipEmptyParts)) {
        QByteArray pid = xprop(part.trimmed(), "_NET_WM_PID");
        if (pid.contains("= " + QByteArray::number(QCoreApplication::applicationPid())))
            out << part.trimmed() + " " + QString::fromLatin1(xprop(part.trimmed(), "WM_STATE")).simplified();
    }
    return out;
}

// Both clicks go out in one xdotool call, 60 ms apart, so that they count as a double click; two
// separate process starts could be too far apart. The point is in screen coordinates.
void double_click_at(QPoint p)
{
    run("xdotool",
        {"mousemove", QString::number(p.x()), QString::number(p.y()), "click", "--repeat", "2", "--delay", "60", "1"});
}

// Counts the writes that reach one file.
struct WriteCounter {
    // Non-blocking, so that the read loop in writes() ends when the queue is empty instead of
    // hanging the test.
    int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    // The watch is tied to the file that exists now, not to its name, so the file must already be
    // there. An event comes when a descriptor opened for writing is closed: one open, write and
    // close counts once, however many values it stored.
    explicit WriteCounter(const std::string& path) { inotify_add_watch(fd, path.c_str(), IN_CLOSE_WRITE); }
    ~WriteCounter() { ::close(fd); }
    int count = 0;
    // Drains the queued events into count and returns the total since construction, not since the
    // last call.
    int writes()
    {
        // Aligned because the bytes are read in place as inotify_event. An event is followed by
        // len bytes of name, so the loop steps by the header size plus len rather than by a fixed
        // size.
        alignas(inotify_event) char buf[4096];
        for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;)
            for (char* p = buf; p < buf + n; p += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(p)->len)
                ++count;
        return count;
    }
};

// Screenshots for a person to look at, only when asked for.
void screenshot(const char* name)
{
    QByteArray dir = qgetenv("VELL_SHOT_DIR");
    if (!dir.isEmpty())
        run("import", {"-window", "root", QString::fromLocal8Bit(dir) + "/" + name + ".png"});
}

struct Modes : ::testing::Test {
    // Must stay the first member: form, c and ini are initialised from it, in declaration order.
    FormFixture fx;
    MainForm& form = *fx.form;
    const FormControls& c = form.controls();
    std::string ini = fx.path("Vellichorandium.ini");

    // A fatal failure here makes GoogleTest skip the test body, so the tests can rely on a managed
    // full window from their first line.
    void SetUp() override
    {
        // The window manager has taken over the full window.
        ASSERT_TRUE(wait_until([&] { return is_full(); }));
    }

    // Opens the file anew on each call, so the result is what is on disk now and not what the form
    // remembers. A key that is absent stays empty, which keeps "not stored" apart from a stored 0.
    Keys keys() const
    {
        IniFile f(ini);
        Keys k;
        for (size_t i = 0; i < window_keys.size(); ++i)
            if (f.read_string("Window", window_keys[i]))
                k[i] = f.read_integer("Window", window_keys[i], 0);
        return k;
    }
    // Changes the file behind the form's back. Call it in a compact state: leaving the full window
    // stores that window's keys again and would overwrite these.
    void write_keys(const std::array<int, 8>& v)
    {
        IniFile f(ini);
        for (size_t i = 0; i < v.size(); ++i)
            ASSERT_TRUE(f.write_integer("Window", window_keys[i], v[i]));
    }
    bool tray_shown() const { return form.tray_icon() && form.tray_icon()->isVisible(); }
    // Full, square and tray exclude one another: a visible form with the tray icon still showing
    // counts as none of them, so a wait on this also waits for the icon to go.
    bool is_square() const
    {
        return !form.full_mode() && form.isVisible() && form.size() == QSize(16, 16) && !tray_shown();
    }
    // Looks at Qt's side only. Whether the tray host has really embedded the icon is a separate
    // question, answered by icon_in_tray().
    bool is_tray() const { return !form.full_mode() && !form.isVisible() && tray_shown(); }
    // Shown and managed by the window manager, which ignores requests about a
    // window that it has not taken over yet.
    bool is_full() const
    {
        // WM_STATE is set by the window manager, not by Qt, so it tells when the window has been
        // taken over. The id is fetched on each call because a mode switch may have replaced the
        // window.
        return form.full_mode() && form.isVisible() && !tray_shown() && xprop(xid(form), "WM_STATE").contains("Normal");
    }
    // What Qt and the X server each say about the form, for failure messages.
    std::string diag() const
    {
        // geometry() is the client area and frameGeometry() includes the decorations; printing
        // both shows whether a mismatch comes from the frame.
        const QRect g = form.geometry(), f = form.frameGeometry();
        const QString ours = QString("full %1 visible %2 tray %3; Qt: client %4,%5 %6x%7, frame at %8,%9\n")
                                 .arg(form.full_mode())
                                 .arg(form.isVisible())
                                 .arg(tray_shown())
                                 .arg(g.x())
                                 .arg(g.y())
                                 .arg(g.width())
                                 .arg(g.height())
                                 .arg(f.x())
                                 .arg(f.y());
        QProcess p;
        // Run through a shell because of the pipe. A single arg() fills both occurrences of %1.
        p.start("sh", {"-c", QString("xwininfo -id %1 | grep -E 'Window id|Absolute|Map State'; "
                                     "xprop -id %1 _NET_FRAME_EXTENTS WM_STATE")
                                 .arg(xid(form))});
        p.waitForFinished();
        return (ours + QString::fromLocal8Bit(p.readAllStandardOutput())).toStdString();
    }
    // Moves and sizes the full window through the window manager.
    void place_full(int x, int y, int w, int h)
    {
        // The argument of -e is gravity, x, y, width, height, with 0 for the window's own gravity.
        // As the wait below checks, x and y place the frame while w and h size the client area.
        run("wmctrl", {"-i", "-r", xid(form), "-e", QString("0,%1,%2,%3,%4").arg(x).arg(y).arg(w).arg(h)});
        ASSERT_TRUE(wait_until([&] {
            return form.size() == QSize(w, h) && form.geometry().topLeft() != QPoint(0, 0) &&
                   form.frameGeometry().topLeft() == QPoint(x, y);
        })) << "frame at "
            << form.frameGeometry().x() << "," << form.frameGeometry().y() << " size " << form.width() << "x"
            << form.height();
    }
};

// Mixes two rectangles as the program stores them: the position of the frame with the size of the
// client area. Leaving out pos_x and pos_y demands that those keys are absent; it does not mean
// they are ignored. A frame at 40,30 with a 600x420 client gives 40, 30, 600, 420, list_s, save_s
// and two empty values.
Keys full_keys(QRect frame, QSize size, int list_s, int save_s, std::optional<int> pos_x = {},
               std::optional<int> pos_y = {})
{
    return {frame.x(), frame.y(), size.width(), size.height(), list_s, save_s, pos_x, pos_y};
}

TEST_F(Modes, WindowManagerCloseGivesTheSquareThatStaysOnTop)
{
    place_full(40, 30, 600, 420);
    QRect frame = form.frameGeometry();
    // Asks the window manager to close the window, as its title bar button would, so the form's
    // handling of a close request is tested and not b_close.
    run("wmctrl", {"-i", "-c", xid(form)});
    ASSERT_TRUE(wait_until([&] { return is_square(); })) << "the program must not end";
    EXPECT_FALSE(form.tray_mode());
    // Pos_X and Pos_Y must still be absent: turning into the square does not store the square's
    // place, leaving it does.
    EXPECT_EQ(keys(), full_keys(frame, {600, 420}, 180, 10));
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), "Vellichorandium");
    EXPECT_EQ(form.windowTitle(), "Vellichorandium");

    // 16x16 at the default place, without a frame, above the other windows.
    ASSERT_TRUE(wait_until([&] { return form.frameGeometry() == QRect(16, 16, 16, 16); }))
        << form.frameGeometry().x() << "," << form.frameGeometry().y() << " " << form.frameGeometry().width() << "x"
        << form.frameGeometry().height();
    // Fetched only after the switch, since the id used for the close request may belong to a
    // window that is gone.
    QString id = xid(form);
    EXPECT_TRUE(wait_until([&] { return xprop(id, "_NET_WM_STATE").contains("_NET_WM_STATE_ABOVE"); }))
        << xprop(id, "_NET_WM_STATE").toStdString();
    EXPECT_TRUE(wait_until([&] { return xprop(id, "_NET_WM_STATE").contains("_NET_WM_STATE_SKIP_TASKBAR"); }))
        << "no taskbar button";

    // A window of the same program, raised and activated, is the strongest rival for the top
    // place; only the "above" state keeps the square over it.
    QWidget other;
    other.setGeometry(0, 0, 300, 200);
    other.show();
    other.raise();
    other.activateWindow();
    QString square = QString::number(native_id(form));
    QString over = QString::number(native_id(other));
    EXPECT_TRUE(wait_until([&] {
        QStringList s = stacking();
        // The contains() test is needed because indexOf() gives -1 for a missing window: before
        // the other window is listed, any listed square would already seem to be above it.
        return s.contains(over) && s.indexOf(square) > s.indexOf(over);
    })) << stacking().join(" ").toStdString();
}

TEST_F(Modes, WindowManagerMinimizeGivesTheTrayAndADoubleClickBringsTheWindowBack)
{
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        GTEST_SKIP() << "no tray host";
    QRect frame = form.frameGeometry();
    QSize size = form.size();
    // The window manager iconifies the window here, the path the user takes from the title bar;
    // ButtonsMenuAndStoredKeys covers b_min.
    run("xdotool", {"windowminimize", xid(form)});
    ASSERT_TRUE(wait_until([&] { return is_tray(); }));
    EXPECT_TRUE(form.tray_mode());
    // Hidden for real: nothing of ours is mapped but the icon, and nothing
    // has a taskbar button.
    ASSERT_TRUE(wait_until([&] { return icon_in_tray(); }));
    // The checks that follow expect nothing to be there, so there is no event to wait for; the
    // pause gives a stray window time to appear.
    QTest::qWait(300);
    // Compared as one string so that a failure prints which window was left and its state.
    EXPECT_EQ(shown_windows().join(" ").toStdString(), "") << "a window stays mapped in the tray state";
    EXPECT_EQ(managed_windows().join(" ").toStdString(), "") << "a window keeps its taskbar button";
    EXPECT_EQ(keys(), full_keys(frame, size, 180, 10));
    EXPECT_EQ(form.tray_icon()->toolTip(), "Vellichorandium");

    // The icon really sits in the tray; a double click there opens the window.
    ASSERT_TRUE(wait_until([&] { return icon_in_tray(); }));
    double_click_at(form.tray_icon()->geometry().center());
    ASSERT_TRUE(wait_until([&] { return is_full(); }));
    EXPECT_FALSE(form.isMinimized());
    EXPECT_EQ(keys()[6], 16) << "leaving the tray stores the hidden square's place";
    EXPECT_TRUE(form.tray_mode()) << "kept for the next switch";
}

TEST_F(Modes, ButtonsMenuAndStoredKeys)
{
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        GTEST_SKIP() << "no tray host";
    place_full(100, 80, 700, 500);
    // Later comparisons use this measured frame, so they show that the window returns to the same
    // place and not merely to a plausible one.
    QRect frame = form.frameGeometry();

    c.b_close->click();
    ASSERT_TRUE(wait_until([&] { return is_square(); }));
    EXPECT_EQ(keys(), full_keys(frame, {700, 500}, 180, 10));

    // A double click on the square: its place is stored, the window comes back
    // where it was.
    ASSERT_TRUE(wait_until([&] { return form.frameGeometry().topLeft() == QPoint(16, 16); }));
    // The middle of the square: it lies at 16,16 and is 16 wide, so 16 + 8 = 24.
    double_click_at({24, 24});
    ASSERT_TRUE(wait_until([&] { return is_full(); }));
    EXPECT_EQ(keys(), full_keys(frame, {700, 500}, 180, 10, 16, 16));
    EXPECT_TRUE(wait_until([&] { return form.frameGeometry() == frame; }))
        << form.frameGeometry().x() << "," << form.frameGeometry().y();

    c.b_min->click();
    ASSERT_TRUE(wait_until([&] { return is_tray(); }));
    // A snapshot for the two menu switches below, which must leave the file as it is although they
    // pass between tray and square.
    Keys stored = keys();
    EXPECT_EQ(stored, full_keys(frame, {700, 500}, 180, 10, 16, 16));

    c.menu_mode->trigger(); // tray to square, nothing stored
    ASSERT_TRUE(wait_until([&] { return is_square(); }));
    EXPECT_FALSE(form.tray_mode());
    c.menu_mode->trigger();
    ASSERT_TRUE(wait_until([&] { return is_tray(); }));
    EXPECT_TRUE(form.tray_mode());
    EXPECT_EQ(keys(), stored);

    // Reset from the tray's menu ends in the full window at the defaults.
    c.menu_reset->trigger();
    ASSERT_TRUE(wait_until([&] { return is_full(); })) << diag();
    // Reset writes its own defaults for the six full window keys; the list widths become 256 and
    // 64 in place of the 180 and 10 used while nothing was stored. The last two were 16 and 16
    // before it.
    EXPECT_EQ(keys(), (Keys{0, 0, 640, 480, 256, 64, 16, 16}));
    EXPECT_TRUE(form.tray_mode());
    // The widths on screen are checked besides the file, since reset has to change both.
    EXPECT_EQ(c.list->width(), 256);
    EXPECT_EQ(c.stack->width(), 64);
    EXPECT_TRUE(
        wait_until([&] { return form.frameGeometry().topLeft() == QPoint(0, 0) && form.size() == QSize(640, 480); }));
}

TEST_F(Modes, MaximizedWindowSwitchedAwayKeepsTheStoredGeometry)
{
    place_full(120, 90, 600, 400);
    QRect frame = form.frameGeometry();
    c.b_close->click();
    ASSERT_TRUE(wait_until([&] { return is_square(); }));
    // Called directly instead of double-clicking; it brings back the full window from a compact
    // state. This first round trip proves the normal geometry is stored and restored before
    // maximizing comes into play.
    form.FormClick();
    ASSERT_TRUE(wait_until([&] { return is_full() && form.frameGeometry() == frame; }));

    run("wmctrl", {"-i", "-r", xid(form), "-b", "add,maximized_vert,maximized_horz"});
    // The maximized flag and the new size can arrive separately, so both are awaited; 1000 is well
    // above the 600 set before.
    ASSERT_TRUE(wait_until([&] { return form.isMaximized() && form.width() > 1000; }));
    // Taken while maximized and before the switch, so anything b_close wrote would show as a
    // difference.
    Keys stored = keys();
    c.b_close->click();
    ASSERT_TRUE(wait_until([&] { return is_square(); }));
    EXPECT_EQ(keys(), stored) << "nothing is stored for a maximized window";

    form.FormClick();
    ASSERT_TRUE(wait_until([&] { return is_full(); }));
    EXPECT_TRUE(wait_until([&] { return form.frameGeometry() == frame && !form.isMaximized(); }))
        << form.frameGeometry().x() << "," << form.frameGeometry().y() << " " << form.width() << "x" << form.height()
        << (form.isMaximized() ? " maximized" : "");
}

TEST_F(Modes, DraggingTheSquareStoresItsPlaceOnceAtRelease)
{
    c.b_close->click();
    ASSERT_TRUE(wait_until([&] { return is_square() && form.frameGeometry().topLeft() == QPoint(16, 16); }));
    Keys before = keys();
    // Created after the switch to the square has settled, so that its writes are not counted with
    // those of the drag.
    WriteCounter writes(ini);

    // The press lands 4 right of and 6 below the square's corner at 16,16. The drag keeps that
    // offset, so with the pointer at 404,306 the square must be at 400,300.
    run("xdotool", {"mousemove", "20", "22", "mousedown", "1"});
    ASSERT_TRUE(wait_until([&] { return c.mouse->isActive(); }));
    // Fast moves leave the 16x16 window behind; the square still follows.
    for (QPoint p : {QPoint(60, 40), QPoint(200, 150), QPoint(404, 306)}) {
        run("xdotool", {"mousemove", QString::number(p.x()), QString::number(p.y())});
        EXPECT_TRUE(wait_until([&] { return form.pos() == p - QPoint(4, 6); })) << form.x() << "," << form.y();
    }
    EXPECT_EQ(writes.writes(), 0);
    EXPECT_EQ(keys(), before);

    run("xdotool", {"mouseup", "1"});
    ASSERT_TRUE(wait_until([&] { return !c.mouse->isActive(); }));
    // One write for both coordinates: a second one would mean Pos_X and Pos_Y are saved separately
    // or the place is stored again.
    EXPECT_EQ(writes.writes(), 1);
    Keys after = before;
    after[6] = 400;
    after[7] = 300;
    EXPECT_EQ(keys(), after);
    EXPECT_TRUE(wait_until([&] { return form.frameGeometry() == QRect(400, 300, 16, 16); }));
    EXPECT_TRUE(form.isVisible() && !form.full_mode());
}

// SIGTERM (a logout, `kill`) through the program's own handler ends it the
// way Quit does: what the user sees is written, whatever the mode.
TEST_F(Modes, EndingOnASignalStoresTheDraggedSquaresPlace)
{
    // Must exist before the signal is raised: by default SIGTERM would end the test process
    // itself.
    new SessionEnd(form);
    c.b_close->click();
    ASSERT_TRUE(wait_until([&] { return is_square() && form.frameGeometry().topLeft() == QPoint(16, 16); }));
    run("xdotool", {"mousemove", "20", "22", "mousedown", "1"});
    ASSERT_TRUE(wait_until([&] { return c.mouse->isActive(); }));
    run("xdotool", {"mousemove", "304", "206"});
    ASSERT_TRUE(wait_until([&] { return form.pos() == QPoint(300, 200); }));
    run("xdotool", {"mouseup", "1"});
    ASSERT_TRUE(wait_until([&] { return !c.mouse->isActive(); }));
    ASSERT_EQ(keys()[6], 300);

    // The drag has already stored the place at release, so ending must leave all eight keys as
    // they are.
    Keys before = keys();
    ::raise(SIGTERM);
    // The form is hidden as part of ending, possibly only after the event loop has run. The pause
    // after it leaves time for a late write, which the comparison would then catch.
    ASSERT_TRUE(wait_until([&] { return !form.isVisible(); }));
    QTest::qWait(200);
    EXPECT_EQ(keys(), before);
}

TEST_F(Modes, EndingOnASignalInTheFullWindowKeepsTheSquaresPlace)
{
    new SessionEnd(form);
    place_full(40, 30, 600, 420);
    QRect frame = form.frameGeometry();
    ::raise(SIGTERM);
    ASSERT_TRUE(wait_until([&] { return !form.isVisible(); }));
    QTest::qWait(200);
    // Ending from the full window stores its six keys but must not make up a Pos_X and Pos_Y.
    EXPECT_EQ(keys(), full_keys(frame, {600, 420}, 180, 10)) << "the square was never placed";
}

TEST_F(Modes, SplittersNeverWidenTheWindow)
{
    // Reset gives the known start the sums below need: 640 wide, list 256, paste-list 64.
    c.b_reset->click();
    ASSERT_TRUE(wait_until([&] { return is_full() && form.size() == QSize(640, 480); }));
    // Drags a splitter to x as the user does; returns once its list changed.
    auto drag = [&](QWidget* bar, QWidget* target, int x) {
        // The drag is awaited by a change of width, so a call has to move the target to a
        // different width; one that leaves it as it was would fail the wait.
        const int before = target->width();
        QPoint grip = bar->mapToGlobal(bar->rect().center());
        run("xdotool", {"mousemove", QString::number(grip.x()), QString::number(grip.y()), "mousedown", "1"});
        run("xdotool", {"mousemove", QString::number(x), QString::number(grip.y())});
        EXPECT_TRUE(wait_until([&] { return target->width() != before; }));
        run("xdotool", {"mouseup", "1"});
        QTest::qWait(200);
    };
    // Far past the window's edge: the list takes what the paste-list leaves.
    drag(c.splitter, c.list, 900);
    EXPECT_EQ(form.width(), 640);
    EXPECT_EQ(c.stack->width(), 64);
    // List, paste-list and 8 pixels between them make up the window: 640 - 64 - 8 = 568, however
    // far beyond that the pointer went.
    EXPECT_EQ(c.list->width(), 640 - 64 - 8);
    // The paste-list's splitter likewise.
    drag(c.splitter, c.list, c.splitter->mapToGlobal(QPoint(0, 0)).x() - 300);
    // Measured, not computed: the exact width depends on where in the bar the grip was.
    const int list_w = c.list->width();
    drag(c.splitstack, c.stack, 900);
    EXPECT_EQ(form.width(), 640);
    EXPECT_EQ(c.list->width(), list_w);
    EXPECT_EQ(c.stack->width(), 640 - list_w - 8);
    c.b_close->click();
    ASSERT_TRUE(wait_until([&] { return is_square(); }));
    EXPECT_EQ(keys()[2], 640) << "Full_W";
    EXPECT_EQ(keys()[4], list_w) << "List_S";

    // Stored lists wider than the stored window: the list is at most the
    // width minus 32, and the paste-list gets what is left.
    for (auto [list_s, save_s, list_w, save_w] : {std::array{700, 10, 608, 10}, std::array{100, 900, 100, 532}}) {
        // With List_S=700 the list is cut to 640 - 32 = 608 and a paste-list of 10 still fits.
        // With List_S=100 the list is kept and a paste-list of 900 is cut to 640 - 100 - 8 = 532.
        SCOPED_TRACE(testing::Message() << "List_S=" << list_s << " Save_S=" << save_s);
        // Written while the form is the square, because the widths are read when the full window
        // is shown again.
        IniFile(ini).write_integer("Window", "List_S", list_s);
        IniFile(ini).write_integer("Window", "Save_S", save_s);
        form.FormClick();
        ASSERT_TRUE(wait_until([&] { return is_full(); }));
        QTest::qWait(200);
        EXPECT_EQ(form.width(), 640);
        EXPECT_EQ(c.list->width(), list_w);
        EXPECT_EQ(c.stack->width(), save_w);
        c.b_close->click();
        ASSERT_TRUE(wait_until([&] { return is_square(); }));
        EXPECT_EQ(keys()[2], 640) << "Full_W";
    }
}

TEST_F(Modes, AbsurdStoredGeometryAndResetBringsBackVisibleDefaults)
{
    // In the order of window_keys: negative values, zeros, values far too large, the limits of
    // int, and a sensible size at a place off the screen. The lowest int is spelled as a
    // subtraction because 2147483648 does not fit an int literal.
    const std::array<int, 8> cases[] = {
        {-5000, -4000, -640, -480, -10, -10, -3000, -2000},
        {0, 0, 0, 0, 0, 0, 0, 0},
        {2000000000, 2000000000, 2000000000, 2000000000, 2000000000, 2000000000, 2000000000, 2000000000},
        {-2147483647 - 1, -2147483647 - 1, 2147483647, 2147483647, -2147483647 - 1, 2147483647, -2147483647 - 1,
         2147483647},
        {5000, 6000, 640, 480, 180, 10, 9000, 9000},
    };
    // The cases must start from a compact state, or the switch away from the full window would
    // overwrite the keys just written.
    c.b_close->click();
    ASSERT_TRUE(wait_until([&] { return is_square(); }));
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::PrintToString(k));
        write_keys(k);
        c.menu_mode->trigger(); // through the full window into the other compact state
        QTest::qWait(50);
        ASSERT_FALSE(form.full_mode());
        c.menu_mode->trigger();
        QTest::qWait(50);
        form.FormClick(); // stores the square's place, shows the full window
        ASSERT_TRUE(wait_until([&] { return is_full(); }));
        Keys now = keys();
        // Only the first six are compared: FormClick() has just stored the square's place, so
        // Pos_X and Pos_Y may differ from the case.
        EXPECT_EQ((std::array<int, 6>{*now[0], *now[1], *now[2], *now[3], *now[4], *now[5]}),
                  (std::array<int, 6>{k[0], k[1], k[2], k[3], k[4], k[5]}))
            << "the full window's keys are not written on the way";
        // Leaves the full window while it has whatever geometry came of the absurd keys, so reset
        // is tried from a compact state after that geometry has been in use.
        c.b_close->click();
        ASSERT_TRUE(wait_until([&] { return !form.full_mode(); }));

        c.menu_reset->trigger();
        ASSERT_TRUE(wait_until([&] { return is_full(); }));
        // The whole frame has to lie on the screen, decorations included, so that the user can
        // reach the title bar.
        QRect screen = QGuiApplication::primaryScreen()->geometry();
        EXPECT_TRUE(wait_until([&] {
            return form.frameGeometry().topLeft() == QPoint(0, 0) && form.size() == QSize(640, 480) &&
                   screen.contains(form.frameGeometry());
        })) << diag();
        c.b_close->click();
        // The square is back at its default place too, whatever Pos_X and Pos_Y the case had, and
        // the next case starts from the square as the first one did.
        ASSERT_TRUE(wait_until([&] { return is_square() && form.frameGeometry() == QRect(16, 16, 16, 16); }));
    }
}

struct ColourCase {
    Outcome outcome;
    QColor rgb;
    const char* title;
};
// Reading and working share the title "..." and differ only in colour, so the title alone would
// not tell them apart.
const ColourCase colours[] = {
    {Outcome::ready, QColor(0, 0, 255), "Vellichorandium"}, {Outcome::new_item, QColor(0, 255, 0), "OK!"},
    {Outcome::repeat, QColor(255, 255, 0), "Same!"},        {Outcome::no_text, QColor(255, 0, 255), "None!"},
    {Outcome::refused, QColor(255, 0, 0), "Error!"},        {Outcome::reading, QColor(0, 0, 0), "..."},
    {Outcome::working, QColor(0, 255, 255), "..."},
};

TEST_F(Modes, SquareAndSplitterShowTheColourAndOnlyTheFullWindowChangesTheTitle)
{
    for (const auto& k : colours) {
        form.set_status(k.outcome);
        EXPECT_EQ(QGuiApplication::applicationDisplayName().toStdString(), k.title);
        EXPECT_EQ(c.splitter->color(), k.rgb);
        QPoint mid = c.splitter->mapToGlobal(c.splitter->rect().center());
        // color() shows what was set, the pixel what was painted; the wait allows for the repaint
        // in between.
        EXPECT_TRUE(wait_until([&] { return pixel_on_screen(mid) == k.rgb; })) << k.title;
    }
    form.set_status(Outcome::refused);
    screenshot("full-red-splitter");

    c.b_close->click();
    ASSERT_TRUE(wait_until([&] { return is_square() && form.frameGeometry().topLeft() == QPoint(16, 16); }));
    // The square wears the What's This cursor (set when it is first shown).
    EXPECT_EQ(form.cursor().shape(), Qt::WhatsThisCursor);
    // The native window's cursor is checked besides the widget's, since that is the one the X
    // server shows.
    EXPECT_EQ(form.windowHandle()->cursor().shape(), Qt::WhatsThisCursor);
    for (const auto& k : colours) {
        form.set_status(k.outcome);
        EXPECT_EQ(QGuiApplication::applicationDisplayName(), "Vellichorandium");
        // A point inside the square, which covers 16 to 31 in both directions.
        EXPECT_TRUE(wait_until([&] { return pixel_on_screen({23, 23}) == k.rgb; })) << k.title;
        if (k.outcome == Outcome::new_item)
            screenshot("square-lime");
        if (k.outcome == Outcome::no_text)
            screenshot("square-fuchsia");
    }
}

TEST_F(Modes, LoggingOffShowsItEverywhereAndTheLatestCopyIsCapturedWhenOn)
{
    // A first capture, so that logging is switched off while the colour of a new item may still be
    // showing.
    xclip_copy("before");
    ASSERT_TRUE(wait_until([&] { return c.list->count() == 1; }));

    c.b_toggle->click();
    EXPECT_FALSE(form.logging_on());
    EXPECT_EQ(c.b_toggle->text(), "ENABLE");
    EXPECT_TRUE(c.b_toggle->font().bold());
    EXPECT_EQ(c.menu_sep->text(), "--- Logging DISABLED ---");
    EXPECT_EQ(form.shown_color(), Color::black) << "at once, even during the capture's flash";
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), "[disabled] Vellichorandium");
    QPoint mid = c.splitter->mapToGlobal(c.splitter->rect().center());
    EXPECT_TRUE(wait_until([&] { return pixel_on_screen(mid) == QColor(0, 0, 0); }));
    // A status set while logging is off still shows its own title; going back to idle_outcome()
    // restores the disabled look for the steps below.
    form.set_status(Outcome::working);
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), "...");
    form.set_status(form.idle_outcome());

    // Two copies, to show that switching on reads what the clipboard holds then and does not catch
    // up on those missed: the count goes from 1 to 2, not to 3.
    xclip_copy("while off 1");
    xclip_copy("while off 2");
    QTest::qWait(400);
    EXPECT_EQ(c.list->count(), 1) << "nothing is read while logging is off";

    c.b_toggle->click();
    EXPECT_TRUE(form.logging_on());
    EXPECT_EQ(c.b_toggle->text(), "DISABLE");
    EXPECT_FALSE(c.b_toggle->font().bold());
    EXPECT_EQ(c.menu_sep->text(), "--- Logging enabled ---");
    ASSERT_TRUE(wait_until([&] { return c.list->count() == 2; }));
    // value() gives an empty string for a missing row, so a wrong count fails the comparison
    // instead of crashing.
    EXPECT_EQ(captions(c.list).value(1), ":while off 2");
    // Awaited, because the colour and title of the new item show for a while before the idle ones
    // return.
    EXPECT_TRUE(wait_until([&] {
        return form.shown_color() == Color::blue && QGuiApplication::applicationDisplayName() == "Vellichorandium";
    }));

    // In the square the title stays put whatever the logging state.
    c.b_close->click();
    ASSERT_TRUE(wait_until([&] { return is_square(); }));
    c.b_toggle->click();
    EXPECT_EQ(form.shown_color(), Color::black);
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), "Vellichorandium");
    EXPECT_TRUE(wait_until([&] { return pixel_on_screen({23, 23}) == QColor(0, 0, 0); }));
    c.b_toggle->click();
}

// Run on a desktop without a tray host.
TEST_F(Modes, NoTrayHostMeansTheSquare)
{
    if (QSystemTrayIcon::isSystemTrayAvailable())
        GTEST_SKIP() << "a tray host is running";
    // Every route that would lead to the tray is tried in turn: the button, the window manager's
    // minimize and the menu. Each must end in the square, since a form hidden without an icon
    // could not be brought back by the user.
    c.b_min->click();
    ASSERT_TRUE(wait_until([&] { return is_square(); }));
    form.FormClick();
    ASSERT_TRUE(wait_until([&] { return is_full(); }));
    run("xdotool", {"windowminimize", xid(form)});
    ASSERT_TRUE(wait_until([&] { return is_square(); }));
    c.menu_mode->trigger();
    ASSERT_TRUE(wait_until([&] { return is_square(); }));
    // Repeated because the first switch could have changed the remembered mode; the second must
    // end in the square as well.
    c.menu_mode->trigger();
    ASSERT_TRUE(wait_until([&] { return is_square(); }));
}

} // namespace

// A main of its own, because the widgets in the fixtures need a QApplication that exists before
// the first test and outlives the last.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // In the tray state no window is visible; Qt would otherwise take the last one closing as the
    // end of the program.
    QApplication::setQuitOnLastWindowClosed(false);
    // The tests read the status title from the application's display name, so the idle name must
    // be set before a form is made.
    QApplication::setApplicationDisplayName("Vellichorandium");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
