// The status indicator and the logging switch.
#include "app/status.h"

#include "app/main_form.h"
#include "app/splitter_bar.h"
#include "platform/snapshot_clipboard.h"

#include <QAction>
#include <QApplication>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWindow>

namespace vell {

Color color_of(Outcome o)
{
    switch (o) {
    case Outcome::ready: return Color::blue;
    case Outcome::new_item: return Color::lime;
    case Outcome::repeat: return Color::yellow;
    case Outcome::no_text: return Color::fuchsia;
    case Outcome::refused: return Color::red;
    case Outcome::working: return Color::aqua;
    case Outcome::reading:
    case Outcome::logging_off: return Color::black;
    }
    return Color::red;
}

void MainForm::set_status(Outcome o)
{
    status_.set_status(o);
    const Color col = color_of(o);
    const QIcon& icon = icons_[col];
    setWindowIcon(icon);
    if (tray_icon_) {
        tray_icon_->setIcon(icon);
        tray_icon_->setToolTip("Vellichorandium");
    }
    c.splitter->set_color(QColor::fromRgb(uint32_t(col)));
    if (!full_mode_) {
        QPalette p = palette();
        p.setColor(QPalette::Window, QColor::fromRgb(uint32_t(col)));
        setPalette(p);
        repaint();
    } else {
        c.splitter->repaint();
        set_application_title(QString::fromStdString(status_title(o, status_.idle(), check_enabled_)));
    }
    sync_colortime();
}

// The desktop shows the application title after the window title; the window
// is told again so the new one appears at once.
void MainForm::set_application_title(const QString& title)
{
    if (QGuiApplication::applicationDisplayName() == title)
        return;
    QGuiApplication::setApplicationDisplayName(title);
    if (QWindow* w = windowHandle())
        w->setTitle(windowTitle());
}

void MainForm::flash_status(Outcome o)
{
    status_.flash_status(o, tick_count());
    set_status(o);
}

// The 100 ms timer runs only while a flash has something to end, so an idle
// program never wakes for it.
void MainForm::sync_colortime()
{
    if (status_.needs_ticks()) {
        if (!c.colortime->isActive())
            c.colortime->start();
    } else {
        c.colortime->stop();
    }
}

void MainForm::colortimeTimer()
{
    if (status_.tick(tick_count()))
        set_status(dumps_busy() ? Outcome::working : status_.idle());
    sync_colortime();
}

void MainForm::b_toggleClick()
{
    QFont f = c.b_toggle->font();
    if (check_enabled_) {
        check_enabled_ = false;
        clip_->set_capturing(false);
        poll_soon_->stop();
        c.b_toggle->setText("ENABLE");
        f.setBold(true);
        status_.set_idle(Outcome::logging_off);
        c.menu_sep->setText("--- Logging DISABLED ---");
    } else {
        check_enabled_ = true;
        clip_->set_capturing(true);
        c.b_toggle->setText("DISABLE");
        f.setBold(false);
        status_.set_idle(Outcome::ready);
        c.menu_sep->setText("--- Logging enabled ---");
        // A change made while logging was off is picked up by the next poll.
        schedule_poll();
    }
    c.b_toggle->setFont(f);
    set_status(status_.idle());
}

} // namespace vell
