// The picker: opening it, what its keys do to the lists, and pasting the
// picked item into the window that had the focus before.
#include "app/main_form.h"
#include "app/picker.h"
#include "platform/clipboard_backend.h"
#include "platform/x11_paste.h"

#include <QAction>
#include <QCursor>
#include <QMenu>
#include <QTimer>

namespace vell {

// How long the window we came from has to take the focus back.
constexpr int paste_focus_wait_ms = 200;

void MainForm::wire_picker()
{
    picker_ = new Picker(this);
    paste_ = std::make_unique<X11Paste>();
    paste_wait_ = new QTimer(this);
    paste_wait_->setObjectName("paste_wait");
    paste_wait_->setInterval(10);
    connect(paste_wait_, &QTimer::timeout, this, &MainForm::paste_wait_tick);

    picker_->set_source([this] { return history_snapshot(); });
    connect(picker_, &Picker::take, this, &MainForm::pick_take);
    connect(picker_, &Picker::add_to_paste_list, this, &MainForm::pick_add);
    connect(picker_, &Picker::remove, this, &MainForm::pick_remove);

    // Every change of the history shows in its list box; the picker searches
    // again once the handler that made it has finished.
    auto changed = [this] {
        if (!picker_->isVisible() || picker_refresh_due_)
            return;
        picker_refresh_due_ = true;
        QTimer::singleShot(0, this, [this] {
            picker_refresh_due_ = false;
            picker_->refresh();
        });
    };
    QAbstractItemModel* m = c.list->model();
    connect(m, &QAbstractItemModel::rowsInserted, this, changed);
    connect(m, &QAbstractItemModel::rowsRemoved, this, changed);
    connect(m, &QAbstractItemModel::modelReset, this, changed);

    wire_pins();
    connect(c.menu_pick, &QAction::triggered, this, &MainForm::menu_pickClick);
    connect(c.menu_pasteafter, &QAction::triggered, this, &MainForm::menu_pasteafterClick);
    connect(c.menu_pastekey, &QMenu::triggered, this, &MainForm::menu_pastekeyClick);
}

std::vector<entry_ptr> MainForm::history_snapshot() const
{
    return engine_->history();
}

int MainForm::history_index_of(const entry* item) const
{
    const auto& h = engine_->history();
    for (size_t i = h.size(); i-- > 0;) {
        if (h[i].get() == item)
            return int(i);
    }
    return -1;
}

void MainForm::menu_pickClick()
{
    if (picker_->isVisible())
        return;
    paste_wait_->stop();
    paste_target_ = paste_->focused_window();
    const QPoint at = QCursor::pos();
    picker_->open(wayland_session() ? nullptr : &at);
}

bool MainForm::select_picked(const entry* item)
{
    const int i = history_index_of(item);
    if (i < 0) {
        // Gone from the history while the picker was open.
        flash_status(Color::red);
        return false;
    }
    engine_->mark_active_list(false);
    list_box_.select(i);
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
        engine_->b_takeClick();
    if (pick_.paste_after_pick)
        paste_after_pick();
}

void MainForm::pick_add(const entry_ptr& item)
{
    if (history_index_of(item.get()) < 0 && pin_index_of(item.get()) < 0) {
        flash_status(Color::red);
        return;
    }
    engine_->add_to_paste_list(entry(*item));
}

void MainForm::pick_remove(const entry_ptr& item)
{
    if (select_picked(item.get()))
        engine_->b_deleteClick();
}

void MainForm::paste_after_pick()
{
    last_paste_ = PasteOutcome::refused;
    if (wayland_session()) {
        if (!wayland_paste_told_) {
            wayland_paste_told_ = true;
            show_message("Pasting into another window is not available on Wayland: the item was taken only.");
        }
        return;
    }
    const auto combo = parse_key_combo(pick_.paste_key);
    if (!combo) {
        flash_status(Color::red);
        show_message("Paste_Key is not a key combination: " + pick_.paste_key);
        return;
    }
    // A window that has gone away gets nothing.
    if (!paste_->available() || !paste_->exists(paste_target_)) {
        last_paste_ = PasteOutcome::no_window;
        flash_status(Color::red);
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

void MainForm::paste_wait_tick()
{
    if (paste_->has_focus(paste_target_)) {
        paste_wait_->stop();
        paste_clock_.invalidate();
        if (paste_->send(paste_combo_)) {
            last_paste_ = PasteOutcome::sent;
        } else {
            flash_status(Color::red);
            show_message("Paste_Key has a key this keyboard lacks: " + pick_.paste_key);
        }
        return;
    }
    if (paste_clock_.elapsed() >= paste_focus_wait_ms) {
        paste_wait_->stop();
        paste_clock_.invalidate();
        last_paste_ = PasteOutcome::no_focus;
        flash_status(Color::red);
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
