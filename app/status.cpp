// The status indicator and the logging switch.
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

void MainForm::set_status(Color col)
{
    status_.set_status(col);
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
        set_application_title(QString::fromStdString(status_title(col, status_.idle_color(), check_enabled_)));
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

void MainForm::flash_status(Color col)
{
    status_.flash_status(col, tick_count());
    set_status(col);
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
        set_status(dumps_busy() ? Color::aqua : status_.idle_color());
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
        status_.set_idle_color(Color::black);
        c.menu_sep->setText("--- Logging DISABLED ---");
    } else {
        check_enabled_ = true;
        clip_->set_capturing(true);
        c.b_toggle->setText("DISABLE");
        f.setBold(false);
        status_.set_idle_color(Color::blue);
        c.menu_sep->setText("--- Logging enabled ---");
        // A change made while logging was off is picked up by the next poll.
        schedule_poll();
    }
    c.b_toggle->setFont(f);
    set_status(status_.idle_color());
}

} // namespace vell
