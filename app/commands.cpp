// Hotkeys, the popup menu, the keyboard and mouse in the lists, and the
// wiring of every control to its handler.
#include "app/help_text.h"
#include "app/long_timer.h"
#include "app/main_form.h"
#include "app/spin_edit.h"
#include "app/splitter_bar.h"

#include <QAction>
#include <QCheckBox>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

namespace vell {

// Most commands are sent through the matching button's click(), so a hotkey runs the handler wired
// to that button in wire_events, and a disabled button makes its hotkey do nothing. A new command
// with a hotkey needs its own case here, or it falls into the default and is dropped.
void MainForm::FormHotKey(Command command)
{
    // Comes before the switch so that the command acts with c.list as the active list, even if
    // c.stack had the focus last; true would stand for c.stack, as in eventFilter.
    engine_->mark_active_list(false);
    switch (command) {
    case Command::undo: c.b_undo->click(); break;
    case Command::redo: c.b_redo->click(); break;
    case Command::toggle_mode:
        if (full_mode_) {
            // The geometry is saved while the full window still stands; after enter_compact_mode
            // it would be too late to read it.
            save_window_geometry();
            enter_compact_mode();
        } else {
            enter_full_mode();
        }
        break;
    case Command::trim: c.b_trim->click(); break;
    case Command::add: c.b_paste->click(); break;
    case Command::put_all: c.b_all->click(); break;
    case Command::save: menu_saveClick(); break;
    case Command::delete_and_take:
        // click() runs the connected handler before it returns, so the delete is over when the
        // take begins and the take sees the list without the deleted item. Swapping the two would
        // take the item about to go.
        c.b_delete->click();
        c.b_take->click();
        break;
    case Command::toggle_logging: c.b_toggle->click(); break;
    case Command::pick: menu_pickClick(); break;
    default: break; // the others have no hotkey
    }
}

// Reached by the button, Enter or a double click in a list, and the delete-and-take hotkey and
// menu entry, all through the button's click.
void MainForm::b_takeClick()
{
    engine_->take();
}
void MainForm::b_deleteClick()
{
    engine_->delete_selected();
}
void MainForm::b_trimClick()
{
    // The engine call is handed to when_read as a callback, so code added after this line must not
    // count on the trim having happened.
    when_read([this] { engine_->trim(); });
}
void MainForm::b_pasteClick()
{
    when_read([this] { engine_->add_to_paste_list(); });
}
void MainForm::b_allClick()
{
    engine_->put_all();
}
void MainForm::b_undoClick()
{
    engine_->undo();
}
void MainForm::b_redoClick()
{
    engine_->redo();
}

void MainForm::menu_showClick()
{
    // Already in full mode there is nothing to switch, and the return also keeps the geometry from
    // being saved again.
    if (full_mode_)
        return;
    save_window_geometry();
    enter_full_mode();
}

void MainForm::b_helpClick()
{
    show_message(help_text(paths_.page_path()));
}

void MainForm::keyPressEvent(QKeyEvent* e)
{
    // FormKeyDown: the Application key opens the menu on the square.
    if (!full_mode_ && e->key() == Qt::Key_Menu) {
        open_menu_at(pos());
        return;
    }
    // Alt on the square opens the menu at its corner, kept on the screen.
    if (!full_mode_ && e->key() == Qt::Key_Alt) {
        // A square partly off the left or top edge has negative coordinates, which are raised to
        // 0: at (-5, 40) the menu opens at (0, 40).
        open_menu_at(QPoint(std::max(0, x()), std::max(0, y())));
        return;
    }
    QWidget::keyPressEvent(e);
}

// Called by eventFilter before the list box sees the key. Nothing is consumed here: apart from
// Left and Right, which the filter swallows afterwards, the key still goes on to the list.
void MainForm::listKeyDown(CaptionList* sender, QKeyEvent* e)
{
    (void)sender;
    switch (e->key()) {
    case Qt::Key_Escape:
        save_window_geometry();
        enter_compact_mode();
        break;
    case Qt::Key_Delete: c.b_delete->click(); break;
    case Qt::Key_Backspace: engine_->delete_and_move_up(); break;
    case Qt::Key_Return:
    case Qt::Key_Enter: c.b_take->click(); break;
    case Qt::Key_Insert: engine_->take_trimmed_or_add(); break;
    default: break;
    }
}

void MainForm::listMouseDown(QMouseEvent* e)
{
    if (e->button() != Qt::RightButton)
        return;
    int i = engine_->selected(false);
    // With 5 items in the history, a selected index of 3 is cleared and the title reset, while -1
    // or 5 counts as no selection and opens the settings panel instead.
    if (i >= 0 && i < engine_->history_count()) {
        engine_->select(false, -1);
        show_time_in_title(0);
    } else {
        show_settings_panel();
    }
}

// Returning true keeps the event from the watched widget. Mouse events of a list arrive at its
// viewport, key and focus events at the list itself, so the two are told apart first and handled
// in separate halves.
bool MainForm::eventFilter(QObject* watched, QEvent* e)
{
    auto* lw = qobject_cast<CaptionList*>(watched);
    if (!lw) {
        // For a viewport the parent is the list itself. From here on a non-null lw means a mouse
        // event may belong to a list.
        if (auto* vp = watched->parent(); vp && (vp == c.list || vp == c.stack))
            lw = qobject_cast<CaptionList*>(vp);
        // Must run before the check on the button below, which swallows the right click this
        // handler needs.
        if (lw && e->type() == QEvent::MouseButtonPress && lw == c.list)
            listMouseDown(static_cast<QMouseEvent*>(e));
        if (lw && (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonDblClick)) {
            auto* me = static_cast<QMouseEvent*>(e);
            // Only the left button selects. A quick second right click also
            // arrives as a double click, which the list box would turn into a
            // selection or a double-click signal.
            if (me->button() != Qt::LeftButton)
                return true;
            if (e->type() == QEvent::MouseButtonDblClick)
                c.b_take->click(); // listDblClick
        }
        if (auto* b = qobject_cast<QPushButton*>(watched); b && (b == c.b_txt || b == c.b_rtf || b == c.b_htm) &&
                                                           e->type() == QEvent::MouseButtonPress &&
                                                           static_cast<QMouseEvent*>(e)->button() == Qt::RightButton) {
            // Swallowed after the panel is shown, so the right click never reaches the button.
            show_settings_panel(); // b_MouseDown
            return true;
        }
        if (watched == c.p_helper && e->type() == QEvent::MouseButtonPress) {
            c.list->setFocus(); // p_helperClick
            return false;
        }
        return false;
    }
    // Only events sent to the lists themselves get this far; everything else has returned above.
    if (e->type() == QEvent::KeyPress) {
        auto* ke = static_cast<QKeyEvent*>(e);
        listKeyDown(lw, ke);
        if (ke->key() == Qt::Key_Left) {
            show_settings_panel();
            return true;
        }
        // Steps round the three views: text to RTF, RTF to HTML, and HTML, or no view shown, back
        // to text. The key is swallowed so the list does not act on it as well.
        if (ke->key() == Qt::Key_Right) {
            if (view_shown(c.e_txt))
                c.b_rtf->click();
            else if (view_shown(c.e_rtf))
                c.b_htm->click();
            else
                c.b_txt->click();
            return true;
        }
    } else if (e->type() == QEvent::FocusIn) {
        // listEnter, stackEnter. The focus coming back with the window (from
        // another program, a message box or a menu) is no change of list.
        const Qt::FocusReason why = static_cast<QFocusEvent*>(e)->reason();
        if (why != Qt::ActiveWindowFocusReason && why != Qt::PopupFocusReason)
            engine_->mark_active_list(lw == c.stack);
    }
    return false;
}

// To be called once, after the controls and timers exist: a second call would connect everything
// twice, and each click would run its handler twice. The timers are only connected here, not
// started.
void MainForm::wire_events()
{
    connect(poll_soon_, &QTimer::timeout, this, &MainForm::checkTimer);
    connect(c.colortime, &QTimer::timeout, this, &MainForm::colortimeTimer);
    connect(c.mouse, &QTimer::timeout, this, &MainForm::mouseTimer);
    connect(autosave_, &LongTimer::timeout, this, &MainForm::t_autosaveTimer);

    for (CaptionList* lw : {c.list, c.stack}) {
        lw->installEventFilter(this);
        lw->viewport()->installEventFilter(this);
        // A click shows the item even when it was already selected; a click that
        // changed the selection has shown it already.
        connect(lw, &CaptionList::itemSelectionChanged, this, [this, lw] {
            // The engine learns of the new selection before listClick shows it.
            engine_->user_selected(lw == c.stack, WidgetListBox::user_selection(lw));
            selection_shown_ = true;
            listClick(lw);
        });
        connect(lw, &CaptionList::clicked, this, [this, lw] {
            // Clicking a new item sets the flag through the selection change, so this click shows
            // nothing more and clears it. Clicking the same item again changes no selection, finds
            // the flag clear and shows the item.
            if (!selection_shown_)
                listClick(lw);
            selection_shown_ = false;
        });
    }
    for (QPushButton* b : {c.b_txt, c.b_rtf, c.b_htm})
        b->installEventFilter(this);
    c.p_helper->installEventFilter(this);

    connect(c.b_txt, &QPushButton::clicked, this, &MainForm::b_txtClick);
    connect(c.b_rtf, &QPushButton::clicked, this, &MainForm::b_rtfClick);
    connect(c.b_htm, &QPushButton::clicked, this, &MainForm::b_htmClick);
    connect(c.b_take, &QPushButton::clicked, this, &MainForm::b_takeClick);
    connect(c.b_delete, &QPushButton::clicked, this, &MainForm::b_deleteClick);
    connect(c.b_trim, &QPushButton::clicked, this, &MainForm::b_trimClick);
    connect(c.b_paste, &QPushButton::clicked, this, &MainForm::b_pasteClick);
    connect(c.b_all, &QPushButton::clicked, this, &MainForm::b_allClick);
    connect(c.b_undo, &QPushButton::clicked, this, &MainForm::b_undoClick);
    connect(c.b_redo, &QPushButton::clicked, this, &MainForm::b_redoClick);
    connect(c.b_import, &QPushButton::clicked, this, &MainForm::b_importClick);
    connect(c.b_export, &QPushButton::clicked, this, &MainForm::b_exportClick);
    connect(c.b_quit, &QPushButton::clicked, this, &MainForm::b_quitClick);
    connect(c.b_toggle, &QPushButton::clicked, this, &MainForm::b_toggleClick);
    connect(c.b_reset, &QPushButton::clicked, this, &MainForm::b_resetClick);
    connect(c.b_help, &QPushButton::clicked, this, &MainForm::b_helpClick);
    connect(c.b_close, &QPushButton::clicked, this, &MainForm::b_closeClick);
    connect(c.b_min, &QPushButton::clicked, this, &MainForm::b_minClick);
    connect(c.splitter, &SplitterBar::moved, this, &MainForm::splitterMoved);
    // Given as functions, not numbers, so the limit can be worked out from the window's current
    // size when it is asked for.
    c.splitter->set_max_width([this] { return list_max_width(); });
    c.splitstack->set_max_width([this] { return stack_max_width(); });

    for (SpinEdit* s : {c.e_maxhist, c.e_maxstr, c.e_autosave}) {
        connect(s, &SpinEdit::focus_left, this, &MainForm::store_settings); // setsave
        connect(s, &SpinEdit::key_down, this, [this](int key) {             // setkey
            if (key == Qt::Key_Return || key == Qt::Key_Enter)
                c.list->setFocus();
        });
    }
    // The list type is spelled out because radio buttons and check boxes are different pointer
    // types, from which none could be deduced. clicked is sent for the user's clicks but not for
    // setChecked, so filling in the controls from code stores nothing.
    for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{c.r_all1, c.r_all2, c.r_all3, c.c_saveexit,
                                                                      c.c_itxt, c.c_irtf, c.c_ihtm})
        connect(b, &QAbstractButton::clicked, this, &MainForm::store_settings); // setclick

    connect(c.menu_show, &QAction::triggered, this, &MainForm::menu_showClick);
    // Connected to the button's click rather than to the handler, so menu, hotkey and button share
    // one path and a disabled button disables the effect of all three.
    connect(c.menu_trim, &QAction::triggered, c.b_trim, &QPushButton::click);
    connect(c.menu_paste, &QAction::triggered, c.b_paste, &QPushButton::click);
    connect(c.menu_all, &QAction::triggered, c.b_all, &QPushButton::click);
    connect(c.menu_save, &QAction::triggered, this, &MainForm::menu_saveClick);
    connect(c.menu_undo, &QAction::triggered, c.b_undo, &QPushButton::click);
    connect(c.menu_redo, &QAction::triggered, c.b_redo, &QPushButton::click);
    connect(c.menu_delete, &QAction::triggered, this, [this] {
        c.b_delete->click();
        c.b_take->click();
    });
    connect(c.menu_toggle, &QAction::triggered, c.b_toggle, &QPushButton::click);
    connect(c.menu_reset, &QAction::triggered, c.b_reset, &QPushButton::click);
    connect(c.menu_exit, &QAction::triggered, this, &MainForm::b_quitClick);
    connect(c.menu_mode, &QAction::triggered, this, &MainForm::menu_modeClick);
    connect(c.menu_autostart, &QAction::triggered, this, &MainForm::menu_autostartClick);
    // Refreshed each time the menu is about to open, so the autostart entry does not rely on what
    // was known at start.
    connect(c.menu, &QMenu::aboutToShow, this, &MainForm::show_autostart_state);
    connect(c.menu_keep, &QAction::triggered, this, &MainForm::menu_keepClick);
    connect(c.menu_keephistory, &QAction::triggered, this, &MainForm::menu_keephistoryClick);
    connect(c.menu_clear, &QAction::triggered, this, &MainForm::menu_clearClick);
}

} // namespace vell
