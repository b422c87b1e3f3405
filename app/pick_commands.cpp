// The picker: opening it, what its keys do to the lists, and pasting the
// picked item into the window that had the focus before.
#include "app/main_form.h"
#include "app/picker.h"
#include "platform/clipboard_backend.h"
#include "platform/portal_remote_desktop.h"
#include "app/session_bus.h"
#include "platform/wayland_keys.h"
#include "platform/x11_paste.h"
#include "platform/logging.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QDBusConnection>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMenu>
#include <QPointer>
#include <QTimer>

#include <memory>
#include <utility>

namespace vell {

// How long the window we came from has to take the focus back.
constexpr int paste_focus_wait_ms = 200;
// How long the compositor may take to give the picker the keyboard.
constexpr int activation_wait_ms = 1000;
constexpr int activation_retry_ms = 50;

void MainForm::wire_picker()
{
    paste_wait_ = new QTimer(this);
    paste_wait_->setObjectName("paste_wait");
    paste_wait_->setInterval(10);
    connect(paste_wait_, &QTimer::timeout, this, &MainForm::paste_wait_tick);

    // Every change of the history shows in its list box; the picker searches
    // again once the handler that made it has finished.
    auto changed = [this] {
        if (!picker_ || !picker_->isVisible() || picker_refresh_due_)
            return;
        picker_refresh_due_ = true;
        QTimer::singleShot(0, this, [this] {
            picker_refresh_due_ = false;
            picker_->refresh();
        });
    };
    QAbstractItemModel* m = c.list->model();
    // An item that leaves the history is no longer offered, even before the refresh.
    connect(m, &QAbstractItemModel::rowsAboutToBeRemoved, this, [this](const QModelIndex&, int first, int last) {
        if (!picker_ || !picker_->isVisible())
            return; // a hidden picker holds no rows
        if (last - first >= 1000) {
            picker_->model()->forget_all(); // cheaper than naming each
            return;
        }
        const SharedItems& items = c.list->captions()->items();
        for (int i = first; i <= last && size_t(i) < items.size(); ++i)
            picker_->model()->forget(items[size_t(i)].get());
    });
    connect(m, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        if (picker_)
            picker_->model()->forget_all();
    });
    connect(m, &QAbstractItemModel::rowsInserted, this, changed);
    connect(m, &QAbstractItemModel::rowsRemoved, this, changed);
    connect(m, &QAbstractItemModel::modelReset, this, changed);

    wire_pins();
    connect(c.menu_pick, &QAction::triggered, this, &MainForm::menu_pickClick);
    connect(c.menu_pasteafter, &QAction::triggered, this, &MainForm::menu_pasteafterClick);
    connect(c.menu_pastekey, &QMenu::triggered, this, &MainForm::menu_pastekeyClick);
}

SharedItems MainForm::history_snapshot() const
{
    // The history box holds the same items in shared chunks: copied at once.
    return c.list->captions()->items();
}

int MainForm::history_index_of(const entry* item) const
{
    int i = engine_->history_count();
    bool found = false;
    engine_->history().newest_first([&](const entry_ptr& e) {
        --i;
        found = e.get() == item;
        return !found;
    });
    return found ? i : -1;
}

// The picker window and the paste's X connection are made the first time the
// picker is asked for, not at start.
Picker* MainForm::ensure_picker()
{
    if (picker_)
        return picker_;
    picker_ = new Picker(this);
    paste_ = std::make_unique<X11Paste>();
    picker_->set_source([this] { return history_snapshot(); });
    connect(picker_, &Picker::take, this, &MainForm::pick_take);
    connect(picker_, &Picker::add_to_paste_list, this, &MainForm::pick_add);
    connect(picker_, &Picker::remove, this, &MainForm::pick_remove);
    picker_->set_pins_source([this] { return engine_->pins(); });
    connect(picker_, &Picker::toggle_pin, this, &MainForm::pick_toggle_pin);
    connect(picker_, &Picker::move_pin, this, &MainForm::pick_move_pin);
    return picker_;
}

void MainForm::menu_pickClick()
{
    if (ensure_picker()->isVisible())
        return;
    paste_wait_->stop();
    paste_target_ = paste_->focused_window();
    const std::string token = std::exchange(activation_token_, {});
    const bool native_wayland = QGuiApplication::platformName().startsWith("wayland");
    // Qt hands the token to the compositor when the window asks for the
    // keyboard, and only once.
    if (native_wayland && !token.empty())
        qputenv("XDG_ACTIVATION_TOKEN", QByteArray::fromStdString(token));
    const QPoint at = QCursor::pos();
    picker_->open(wayland_session() ? nullptr : &at);
    // A window manager ignores the request for a window it does not manage
    // yet, so it is asked again until the picker has the keyboard.
    auto* asking = new QTimer(picker_);
    asking->setInterval(activation_retry_ms);
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    auto ask = [this, asking, clock, native_wayland, had_token = !token.empty()] {
        if (!picker_->isVisible() || picker_->isActiveWindow()) {
            asking->deleteLater();
            return;
        }
        if (clock->elapsed() >= activation_wait_ms) {
            qCWarning(lcCommands) << "the picker did not get the keyboard"
                                  << (had_token ? "(the activation token may be stale or another's)" : "");
            asking->deleteLater();
            return;
        }
        if (native_wayland)
            return;
        const auto window = uint32_t(picker_->winId());
        // Focus that came while the hotkey's grab was active reaches Qt as
        // no focus at all: X has it on the picker, Qt is told so here.
        if (paste_->has_focus(window))
            QApplication::setActiveWindow(picker_);
        else
            paste_->ask_activation(window);
    };
    connect(asking, &QTimer::timeout, picker_, ask);
    ask();
    asking->start();
}

bool MainForm::select_picked(const entry* item)
{
    const int i = history_index_of(item);
    if (i < 0) {
        // Gone from the history while the picker was open.
        flash_status(Outcome::refused);
        return false;
    }
    engine_->mark_active_list(false);
    engine_->select(false, i);
    return true;
}

void MainForm::pick_take(const entry_ptr& item, bool plain_text)
{
    if (pin_index_of(item.get()) >= 0) {
        take_pinned(item, plain_text);
        if (pick_.paste_after_pick)
            paste_after_pick();
        return;
    }
    if (!select_picked(item.get()))
        return;
    list_click(false);
    if (plain_text)
        engine_->take_text(*item);
    else
        engine_->take();
    if (pick_.paste_after_pick)
        paste_after_pick();
}

void MainForm::pick_add(const entry_ptr& item)
{
    if (history_index_of(item.get()) < 0 && pin_index_of(item.get()) < 0) {
        flash_status(Outcome::refused);
        return;
    }
    engine_->add_to_paste_list(entry(*item));
}

void MainForm::pick_remove(const entry_ptr& item)
{
    if (select_picked(item.get()))
        engine_->delete_selected();
}

void MainForm::paste_after_pick()
{
    last_paste_ = PasteOutcome::refused;
    const auto combo = parse_key_combo(pick_.paste_key);
    if (!combo) {
        flash_status(Outcome::refused);
        show_message("Paste_Key is not a key combination: " + pick_.paste_key);
        return;
    }
    if (wayland_session()) {
        // No client may see which window has the focus: the compositor gives
        // it back to the window the user came from once ours let go of it.
        paste_combo_ = *combo;
        paste_clock_.start();
        wayland_paste_tick();
        if (paste_clock_.isValid())
            paste_wait_->start();
        return;
    }
    // A window that has gone away gets nothing.
    if (!paste_->available() || !paste_->exists(paste_target_)) {
        last_paste_ = PasteOutcome::no_window;
        flash_status(Outcome::refused);
        return;
    }
    paste_combo_ = *combo;
    if (!paste_->has_focus(paste_target_))
        paste_->give_focus(paste_target_);
    paste_clock_.start();
    paste_wait_tick();
    if (paste_clock_.isValid())
        paste_wait_->start();
}

void MainForm::wayland_paste_tick()
{
    if (!QGuiApplication::focusWindow()) {
        paste_wait_->stop();
        paste_clock_.invalidate();
        if (!wayland_keys_)
            wayland_keys_ = std::make_unique<WaylandKeys>();
        QPointer<MainForm> self(this);
        wayland_keys_->press(paste_combo_, [self](WaylandKeys::Result r) {
            QMetaObject::invokeMethod(
                self,
                [self, r] {
                    if (!self)
                        return;
                    switch (r) {
                    case WaylandKeys::Result::sent: self->last_paste_ = PasteOutcome::sent; break;
                    case WaylandKeys::Result::no_key:
                        self->flash_status(Outcome::refused);
                        self->show_message("Paste_Key has a key this keyboard lacks: " + self->pick_.paste_key);
                        break;
                    case WaylandKeys::Result::unavailable: self->portal_paste(self->paste_combo_); break;
                    }
                },
                Qt::QueuedConnection);
        });
        return;
    }
    if (paste_clock_.elapsed() >= paste_focus_wait_ms) {
        paste_wait_->stop();
        paste_clock_.invalidate();
        last_paste_ = PasteOutcome::no_focus;
        flash_status(Outcome::refused);
    }
}

// GNOME and KDE offer no virtual keyboard: the desktop portal presses the
// keys, once the user has allowed it.
void MainForm::portal_paste(const KeyCombo& combo)
{
    if (!session_bus_present()) {
        tell_no_paste_here();
        return;
    }
    if (!remote_desktop_) {
        remote_desktop_ =
            new PortalRemoteDesktop(QDBusConnection::sessionBus(), paths_.dump_path("remote-desktop.token"), this);
        connect(remote_desktop_, &PortalRemoteDesktop::sent, this, [this] { last_paste_ = PasteOutcome::sent; });
        connect(remote_desktop_, &PortalRemoteDesktop::unavailable, this, &MainForm::tell_no_paste_here);
    }
    remote_desktop_->press(combo);
}

void MainForm::tell_no_paste_here()
{
    last_paste_ = PasteOutcome::refused;
    if (wayland_paste_told_)
        return;
    wayland_paste_told_ = true;
    show_message("Pasting into another window is not available on this desktop: the item was taken only.");
}

void MainForm::paste_wait_tick()
{
    if (wayland_session()) {
        wayland_paste_tick();
        return;
    }
    if (paste_->has_focus(paste_target_)) {
        paste_wait_->stop();
        paste_clock_.invalidate();
        if (paste_->send(paste_combo_)) {
            last_paste_ = PasteOutcome::sent;
        } else {
            flash_status(Outcome::refused);
            show_message("Paste_Key has a key this keyboard lacks: " + pick_.paste_key);
        }
        return;
    }
    if (paste_clock_.elapsed() >= paste_focus_wait_ms) {
        paste_wait_->stop();
        paste_clock_.invalidate();
        last_paste_ = PasteOutcome::no_focus;
        flash_status(Outcome::refused);
    }
}

void MainForm::menu_pasteafterClick()
{
    pick_.paste_after_pick = c.menu_pasteafter->isChecked();
    report_ini_failure(write_paste_after_pick(ini_path_, pick_.paste_after_pick));
}

void MainForm::menu_pastekeyClick(QAction* a)
{
    pick_.paste_key = a->data().toString().toStdString();
    report_ini_failure(write_paste_key(ini_path_, pick_.paste_key));
    show_pick_settings();
}

void MainForm::show_pick_settings()
{
    c.menu_pasteafter->setChecked(pick_.paste_after_pick);
    const QString key = QString::fromStdString(pick_.paste_key);
    for (QAction* a : c.menu_pastekey->actions())
        a->setChecked(a->data().toString().compare(key, Qt::CaseInsensitive) == 0);
}

} // namespace vell
