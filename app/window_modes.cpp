// The full window, the 16x16 always-on-top square and the tray icon.
#include "app/main_form.h"

#include "app/splitter_bar.h"
#include "app/session_bus.h"
#include "platform/xcb_util.h"

#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWindow>
#include <QWindowStateChangeEvent>


#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace vell {

namespace {

// X11 coordinates are 16-bit and a window's backing store grows with its
// size: keep stored values that could never be a real window within reach.
int sane_pos(int v)
{
    return std::clamp(v, -30000, 30000);
}
int sane_size(int v, int limit)
{
    return std::clamp(v, 1, limit);
}

int size_limit_for(QWidget* w, bool width)
{
    QScreen* s = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
    QRect r = s ? s->virtualGeometry() : QRect(0, 0, 1920, 1080);
    return std::max(4 * (width ? r.width() : r.height()), 1024);
}

} // namespace

bool MainForm::tray_available() const
{
    // A Wayland tray is a D-Bus service; the X11 one (XEmbed) needs no bus.
    if (windows_on_wayland() && !session_bus_present())
        return false;
    return QSystemTrayIcon::isSystemTrayAvailable();
}

// Made on first use rather than at start-up: making it asks the session bus
// for a tray host, a round trip (or, with no bus, a bus started by Qt) that
// a start which never reaches the tray has no need to wait for.
void MainForm::ensure_tray_icon()
{
    if (tray_icon_)
        return;
    tray_icon_ = new QSystemTrayIcon(icons_[color_of(status_.shown())], this);
    tray_icon_->setObjectName("tray_icon");
    tray_icon_->setToolTip("Vellichorandium");
    tray_icon_->setContextMenu(c.menu);
    connect(tray_icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
        if (r == QSystemTrayIcon::DoubleClick)
            FormClick();
    });
}

// Without an X server the windows are Wayland windows, which cannot choose
// where they go nor stay above the others.
bool MainForm::windows_on_wayland() const
{
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

// A window left maximized or minimized would come back that way in the next
// mode. Un-minimizing a native window maps it, hidden or not (an invisible
// window that takes clicks), so a hidden form drops its native window and
// clears the state while none exists; the next show() makes a fresh one.
void MainForm::clear_window_state()
{
    constexpr Qt::WindowStates gone = Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen;
    if (!(windowState() & gone))
        return;
    if (!isVisible() && windowHandle() && (windowState() & Qt::WindowMinimized)) {
        windowHandle()->destroy();
        windowHandle()->setWindowStates(windowHandle()->windowStates() & ~gone);
    }
    setWindowState(windowState() & ~gone);
}

void MainForm::enter_full_mode()
{
    if (tray_icon_)
        tray_icon_->hide();
    engine_->mark_active_list(false);
    full_mode_ = true;
    FullGeometry g = read_full_geometry(ini_path_);
    win_x_ = g.x;
    win_y_ = g.y;
    win_w_ = g.w;
    win_h_ = g.h;
    int list_w = std::max(g.list_s, 32);
    if (int64_t(win_w_) - 32 < list_w)
        list_w = win_w_ - 32;
    c.list->setFixedWidth(std::clamp(list_w, list_min_width, size_limit_for(this, true)));
    // Nor does a stored paste-list widen the window: it gets what the list leaves.
    const int64_t stack_room = int64_t(win_w_) - c.list->width() - c.splitstack->width() - c.splitter->width();
    c.stack->setFixedWidth(std::clamp(
        g.save_s, stack_min_width, int(std::clamp<int64_t>(stack_room, stack_min_width, size_limit_for(this, true)))));

    QPalette p = palette();
    p.setColor(QPalette::Window, QApplication::palette().color(QPalette::Button));
    hide();
    // A fresh native window each time: Qt learns where the window manager put
    // a window only when that differs from the last place it was told of, so
    // a window that comes back to the same place kept the spot we asked for
    // instead of the one it got (and stored that, title bar off the screen).
    if (!windows_on_wayland() && windowHandle())
        windowHandle()->destroy();
    setWindowFlags(Qt::Window);
    clear_window_state();
    c.gui->show();
    QPoint at(sane_pos(win_x_), sane_pos(win_y_));
    move(at);
    resize(sane_size(win_w_, size_limit_for(this, true)), sane_size(win_h_, size_limit_for(this, false)));
    setPalette(p);
    show();
    // Placed again once mapped: the frame size Qt remembers may be that of
    // another state (maximized, the square), and the window manager knows better.
    windowHandle()->setFramePosition(at);
    // The frame's size may reach Qt only after that, which leaves the client
    // rather than the frame at the place: put right once the frame is known.
    // A window that sits elsewhere was moved by someone, and stays.
    for (int ms : {100, 500, 2000}) {
        QTimer::singleShot(ms, this, [this, at] {
            if (full_mode_ && isVisible() && geometry().topLeft() == at && frameGeometry().topLeft() != at)
                windowHandle()->setFramePosition(at);
        });
    }
    raise();
    activateWindow();
    c.list->setFocus();
    show_time_in_title(0);
}

void MainForm::enter_compact_mode()
{
    // On Wayland the square could not stay on top where it was put: the tray
    // takes its place, else a small window that the compositor places.
    const bool wayland = windows_on_wayland();
    // At start the full window follows at once: neither the tray icon nor the
    // square is made for it.
    bool tray = started_ && (tray_mode_ || wayland) && tray_available();
    if (tray)
        ensure_tray_icon();
    if (tray_icon_)
        tray_icon_->setVisible(tray);
    engine_->mark_active_list(false);
    full_mode_ = false;
    SquarePos pos = read_square_pos(ini_path_);
    win_x_ = pos.x;
    win_y_ = pos.y;

    hide();
    if (wayland)
        setWindowFlags(Qt::Window);
    else
        setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool);
    clear_window_state();
    c.gui->hide();
    // Loaded from the cursor theme only for a square that is shown, not for
    // the one the start passes through.
    if (started_)
        setCursor(Qt::WhatsThisCursor);
    setMinimumSize(0, 0);
    if (wayland)
        resize(wayland_compact_size, wayland_compact_size);
    else
        setGeometry(sane_pos(win_x_), sane_pos(win_y_), 16, 16);
    set_application_title("Vellichorandium");
    set_status(status_.idle());
    show_settings_panel();
    setWindowTitle("Vellichorandium");
    if (!tray && started_) {
        show();
        raise();
        if (!wayland)
            keep_off_taskbar(windowHandle());
    }
}

void MainForm::save_window_geometry()
{
    // A Wayland window never learns where it is: the stored places stay as they were.
    const bool wayland = windows_on_wayland();
    if (full_mode_) {
        if (isMaximized())
            return;
        QRect f = frameGeometry();
        if (wayland)
            f.moveTo(win_x_, win_y_);
        FullGeometry g{f.x(), f.y(), width(), height(), c.list->width(), c.stack->width()};
        report_ini_failure(write_full_geometry(ini_path_, g));
    } else if (wayland) {
        return;
    } else if (isVisible()) {
        win_x_ = x();
        win_y_ = y();
        report_ini_failure(write_square_pos(ini_path_, {win_x_, win_y_}));
    } else {
        // The hidden square never moves, but Qt's idea of where an unmapped
        // window sits drifts with stale frame sizes and late configure events.
        report_ini_failure(write_square_pos(ini_path_, {sane_pos(win_x_), sane_pos(win_y_)}));
    }
}

void MainForm::FormClick()
{
    if (full_mode_)
        return;
    save_window_geometry();
    enter_full_mode();
}

void MainForm::b_closeClick()
{
    tray_mode_ = false;
    save_window_geometry();
    enter_compact_mode();
}

void MainForm::b_minClick()
{
    tray_mode_ = true;
    save_window_geometry();
    enter_compact_mode();
}

void MainForm::menu_modeClick()
{
    if (full_mode_)
        return;
    enter_full_mode();
    tray_mode_ = !tray_mode_;
    enter_compact_mode();
}

void MainForm::b_resetClick()
{
    report_ini_failure(write_window_reset(ini_path_));
    enter_compact_mode();
    enter_full_mode();
}

// The list is at most the form's width minus 32, and the two lists never
// take more than the window has.
int MainForm::list_max_width() const
{
    const int room = width() - c.stack->width() - c.splitstack->width() - c.splitter->width();
    return std::max(std::min(width() - 32, room), list_min_width);
}

int MainForm::stack_max_width() const
{
    const int room = width() - c.list->width() - c.splitstack->width() - c.splitter->width();
    return std::max(room, stack_min_width);
}

void MainForm::splitterMoved()
{
    int w = std::max(c.list->width(), 16);
    c.list->setFixedWidth(std::clamp(w, list_min_width, list_max_width()));
}

void MainForm::mousePressEvent(QMouseEvent* e)
{
    if (full_mode_)
        return;
    if (e->button() == Qt::RightButton) {
        open_menu_at(QPoint(std::max(0, x()), std::max(0, y())));
    } else if (e->button() == Qt::LeftButton) {
        c.mouse->start();
        QPoint cur = QCursor::pos();
        cursor_x_ = cur.x();
        cursor_y_ = cur.y();
        drag_dx_ = x() - cursor_x_;
        drag_dy_ = y() - cursor_y_;
    }
}

void MainForm::mouseDoubleClickEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton)
        FormClick();
}

// Polling the button rather than following move events keeps the square under
// a cursor that has left it.
void MainForm::mouseTimer()
{
    if (QGuiApplication::mouseButtons() & Qt::LeftButton) {
        QPoint cur = QCursor::pos();
        cursor_x_ = cur.x();
        cursor_y_ = cur.y();
        move(drag_dx_ + cursor_x_, drag_dy_ + cursor_y_);
    } else {
        c.mouse->stop();
        save_window_geometry();
    }
}

void MainForm::changeEvent(QEvent* e)
{
    QWidget::changeEvent(e);
    if (e->type() != QEvent::WindowStateChange || !full_mode_)
        return;
    if (windowState() & Qt::WindowMinimized) {
        // Minimizing the full window turns it into the tray icon instead.
        tray_mode_ = true;
        save_window_geometry();
        QTimer::singleShot(0, this, [this] {
            if (full_mode_)
                enter_compact_mode();
        });
    }
}

void MainForm::open_menu_at(QPoint p)
{
    c.menu->popup(p);
}

} // namespace vell
