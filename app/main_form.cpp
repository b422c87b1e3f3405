#include "app/main_form.h"

#include "app/history_keeper.h"
#include "app/long_timer.h"
#include "app/spin_edit.h"
#include "app/splitter_bar.h"
#include "platform/wayland_clipboard.h"
#include "platform/x11_clipboard.h"
#include "dump/dump_worker.h"
#include "platform/x11_clipboard_manager.h"
#include "app/logging.h"
#include "core/temp_file.h"
#include "platform/wayland_keys.h"
#include "platform/x11_paste.h"
#include "dump/save_dump.h"
#include "viewer/html_page.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSystemTrayIcon>
#include <QTimer>

#include <cstdio>

namespace vell {

static QColor qcolor(Color c)
{
    return QColor::fromRgb(uint32_t(c));
}

MainForm::MainForm(AppPaths paths, QWidget* parent, ClipboardBackend backend)
    : QWidget(parent), list_box_(nullptr), stack_box_(nullptr), paths_(std::move(paths))
{
    if (backend == ClipboardBackend::wayland_data_control) {
        clip_ = std::make_unique<WaylandClipboard>();
    } else {
        // What the clipboard holds is read on the reader's thread while this
        // thread builds the form, under the limit the settings give.
        auto x11 = std::make_unique<X11Clipboard>();
        SettingsValues limits = read_settings(paths_.ini_path());
        apply_limits(limits);
        x11->set_size_limit(size_limit(limits.max_str));
        x11->read_held_contents();
        clip_ = std::move(x11);
    }
    build_form(this, c);
    list_box_ = WidgetListBox(c.list);
    stack_box_ = WidgetListBox(c.stack);
    dumps_ = std::make_unique<DumpWorker>();
    manager_ = new X11ClipboardManager(this);
    // The exiting program's contents may still be on their way to us.
    connect(manager_, &X11ClipboardManager::save_requested, this, [this](uint32_t ticket) {
        when_read([this, ticket] { manager_->answer(ticket, keep_for_exiting_owner()); });
    });
    clock_.start();

    for (Color col : {Color::blue, Color::lime, Color::yellow, Color::fuchsia, Color::red, Color::black, Color::aqua}) {
        QPixmap px(32, 32);
        px.fill(qcolor(col));
        icons_[col] = QIcon(px);
    }

    poll_soon_ = new QTimer(this);
    poll_soon_->setObjectName("check");
    poll_soon_->setSingleShot(true);
    poll_soon_->setInterval(0);
    autosave_ = new LongTimer(this);
    autosave_->setObjectName("t_autosave_period");
    wire_events();
    wire_picker();
}

MainForm::~MainForm()
{
    // Saves still under way complete; their outcomes, posted to this form,
    // are dropped with it.
    dumps_.reset();
    keeper_.reset(); // writes what is still waiting
    engine_.reset();
}

uint64_t MainForm::clipboard_generation() const
{
    return clip_->generation();
}

uint32_t MainForm::tick_count() const
{
    return uint32_t(clock_.elapsed());
}

// Start-up, in the order the rest of the program relies on.
void MainForm::FormCreate()
{
    tray_mode_ = false;
    // The tray icon is made when the tray is first used (ensure_tray_icon).

    settings_loading_ = false;
    FolderProblems folder_problems = make_folders(paths_);
    ini_path_ = paths_.ini_path();

    engine_ = std::make_unique<ClipEngine>(*clip_, *this);
    status_.set_idle(Outcome::ready);
    load_settings();
    enter_compact_mode();

    start_outside_commands();
    if (!folder_problems.messages.empty()) {
        // Said once here; the settings writes that fail later do not repeat it.
        ini_failure_shown_ = folder_problems.config_unusable;
        std::string text;
        for (const std::string& p : folder_problems.messages)
            text += p + "\n";
        show_message(text + "\nVellichorandium keeps running, but cannot save files there.");
    }

    engine_->reset_lists();
    start_history_store();
    build_crc_table();
    show_settings_panel();
    enter_full_mode();

    // The poll is held back until here, so nothing captured during a start-up
    // message box is lost to the reset above.
    started_ = true;
    connect(clip_.get(), &SnapshotClipboard::changed, this, &MainForm::on_clipboard_ready);
    apply_keep_clipboard();
    // Contents read while the form was built are captured now, before the
    // window's first paint, which then shows them: one paint instead of an
    // empty form painted and then painted again.
    QCoreApplication::sendPostedEvents(clip_.get(), QEvent::MetaCall);
    schedule_poll();
    if (poll_soon_->isActive() && !clip_->reading()) {
        poll_soon_->stop();
        checkTimer();
    }
    // Where the first poll cannot open the clipboard, the rest starts anyway.
    QTimer::singleShot(after_start_limit_ms, this, &MainForm::after_first_capture);
}

// What the first capture does not need waits for it.
void MainForm::after_first_capture()
{
    if (after_start_done_ || closed_)
        return;
    after_start_done_ = true;
    keeper_->release();
    show_autostart_state();
    // What saves killed part way left behind holds clipboard history.
    for (std::string_view name : {autosave_file_name, lastclose_file_name, manual_file_name})
        remove_stale_temps(paths_.dump_path(name));
    remove_stale_temps(paths_.page_path());
    if (portal_due_) {
        portal_due_ = false;
        start_portal_shortcuts();
    }
    // The start's passing allocations (the form's set-up, the first paint) go
    // back to the system instead of staying in the idle program's heap. Off
    // this thread: the trim walks every free chunk of every heap, the store's
    // restoring a big history too, and took over 100 ms there. The dump
    // worker's thread is idle now; a pool thread would stay 30 s for it.
    dumps_->release({});
}

void MainForm::schedule_poll()
{
    if (started_ && check_enabled_ && !poll_soon_->isActive())
        poll_soon_->start();
}

void MainForm::checkTimer()
{
    if (!check_enabled_)
        return;
    // A poll under a message box could open a second one and change the lists
    // under the code that opened the first: it runs once the box is closed.
    if (message_boxes_ > 0) {
        poll_after_message_ = true;
        return;
    }
    engine_->poll();
    if (!after_start_done_ && engine_->first_poll_done())
        QTimer::singleShot(0, this, &MainForm::after_first_capture);
}

void MainForm::on_clipboard_ready()
{
    schedule_poll();
    if (message_boxes_ > 0 || waiting_commands_.empty() || clip_->reading())
        return;
    // Capture first, so a command that waited for these contents sees them as the history does.
    if (poll_soon_->isActive()) {
        poll_soon_->stop();
        checkTimer();
    }
    auto commands = std::move(waiting_commands_);
    waiting_commands_.clear();
    for (auto& command : commands)
        command();
}

void MainForm::when_read(std::function<void()> command)
{
    if (clip_->reading() || message_boxes_ > 0)
        waiting_commands_.push_back(std::move(command));
    else
        command();
}

void MainForm::show_message(const std::string& text)
{
    if (unattended_) {
        // Ending with nobody to answer: a box would hold the end until the
        // desktop kills the program.
        std::fprintf(stderr, "vellichorandium: %s\n",
                     QString::fromStdString(text).simplified().toLocal8Bit().constData());
        qCDebug(lcSession) << "not shown while ending:" << text.c_str();
        return;
    }
    QMessageBox box(QMessageBox::NoIcon, QGuiApplication::applicationDisplayName(), QString::fromStdString(text),
                    QMessageBox::Ok, isVisible() ? this : nullptr);
    box.setObjectName("message_box");
    ++message_boxes_;
    box.exec();
    --message_boxes_;
    if (message_boxes_ == 0 && (poll_after_message_ || !waiting_commands_.empty())) {
        poll_after_message_ = false;
        QMetaObject::invokeMethod(this, &MainForm::on_clipboard_ready, Qt::QueuedConnection);
    }
}

void MainForm::show_notice(const std::string& text)
{
    // Tells without waiting: no handler sits below it, so captures go on
    // while it is open, and the form's window is not blocked by it.
    auto* box = new QMessageBox(QMessageBox::NoIcon, QGuiApplication::applicationDisplayName(),
                                QString::fromStdString(text), QMessageBox::Ok, nullptr);
    box->setObjectName("message_box");
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    connect(this, &QObject::destroyed, box, &QObject::deleteLater);
    box->show();
}

void MainForm::history_changed_set()
{
    c.l_autosave->setEnabled(true);
}

void MainForm::draw_active_list(bool paste)
{
    auto style = [](CaptionList* w, bool active) {
        QFont f = w->font();
        f.setBold(active);
        w->setFont(f);
        QPalette p = w->palette();
        p.setColor(QPalette::Text, active ? QColor(0, 0, 0) : QColor(128, 128, 128));
        w->setPalette(p);
    };
    style(c.stack, paste);
    style(c.list, !paste);
}

void MainForm::show_settings_panel()
{
    if (c.e_txt) {
        c.e_txt->hide();
        c.p_htm->hide();
        c.e_rtf->hide();
    }
    c.p_settings->show();
}

void MainForm::b_quitClick()
{
    if (closed_)
        return;
    save_window_geometry();
    full_mode_ = false;
    close();
}

void MainForm::quit_unattended()
{
    if (closed_)
        return;
    unattended_ = true;
    // A box already open would hold what waits behind it (a save's outcome).
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
            box->done(QMessageBox::Ok);
    b_quitClick();
}

void MainForm::save_for_session()
{
    if (closed_)
        return;
    const bool was = unattended_;
    unattended_ = true;
    save_window_geometry();
    store_settings();
    save_exit_dump();
    // The session may end as soon as this returns: the dump is on disk first.
    while (dumps_busy()) {
        dumps_->wait_idle();
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    }
    unattended_ = was;
}

void MainForm::closeEvent(QCloseEvent* e)
{
    if (full_mode_) {
        // The close box never ends the program: the window becomes the square.
        e->ignore();
        tray_mode_ = false;
        save_window_geometry();
        enter_compact_mode();
        return;
    }
    e->accept();
    FormClose();
}

void MainForm::FormClose()
{
    if (closed_)
        return;
    closed_ = true;
    // This program's own exit asks no one, least of all itself, to keep its contents.
    manager_->stop();
    if (tray_icon_)
        tray_icon_->hide();
    store_settings();
    save_exit_dump();
    std::remove(paths_.page_path().c_str());
    delete tray_icon_;
    tray_icon_ = nullptr;
    // The window and the square are gone; a save under way completes first.
    // Another Quit or a signal meanwhile ends here above, at closed_.
    quit_after_dumps_ = quit_on_close_;
    if (quit_after_dumps_ && !dumps_busy())
        end_event_loop();
}

void MainForm::end_event_loop()
{
    // quit() may be refused by a window that will not close; an unattended
    // end must not be.
    if (unattended_)
        QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
    else
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
}

} // namespace vell
