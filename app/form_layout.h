#pragma once
// The main form's controls, built once; each widget's objectName is its name
// in the rest of the program so tests can find it.

#include <QWidget>

class QAction;
class QCheckBox;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTextEdit;
class QTimer;

namespace vell {

class CaptionList;
class PageBrowser;
class SpinEdit;
class SplitterBar;

// The viewer area: the three views fill it; the settings panel keeps to its
// bottom-left corner.
class DisplayPanel : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    QWidget* settings_panel = nullptr;

protected:
    void resizeEvent(QResizeEvent* e) override;
};

// The paste keys the menu offers; the settings file may name any other.
inline constexpr const char* paste_key_choices[] = {"ctrl+v", "shift+insert", "ctrl+shift+v"};

// Narrowest widths of the two lists.
inline constexpr int list_min_width = 16;
// The window that stands in for the square where it cannot stay on top (Wayland).
inline constexpr int wayland_compact_size = 48;
inline constexpr int stack_min_width = 10;

struct FormControls {
    QWidget* gui = nullptr;
    CaptionList* stack = nullptr;
    SplitterBar* splitstack = nullptr;
    CaptionList* list = nullptr;
    SplitterBar* splitter = nullptr;
    QWidget* viewer = nullptr;
    QWidget* control = nullptr;
    QPushButton *b_txt = nullptr, *b_rtf = nullptr, *b_htm = nullptr;
    QPushButton *b_take = nullptr, *b_delete = nullptr, *b_trim = nullptr;
    DisplayPanel* display = nullptr;
    QPlainTextEdit* e_txt = nullptr;
    QTextEdit* e_rtf = nullptr;
    QWidget* p_htm = nullptr;
    PageBrowser* e_htm = nullptr;
    QWidget* p_settings = nullptr;
    QWidget* p_helper = nullptr;
    QPushButton *b_import = nullptr, *b_export = nullptr, *b_quit = nullptr;
    QCheckBox* c_saveexit = nullptr;
    QLabel *l_maxhist = nullptr, *l_autosave = nullptr, *l_maxline = nullptr;
    SpinEdit *e_maxhist = nullptr, *e_autosave = nullptr, *e_maxstr = nullptr;
    QPushButton *b_toggle = nullptr, *b_reset = nullptr, *b_undo = nullptr, *b_redo = nullptr;
    QPushButton *b_help = nullptr, *b_close = nullptr, *b_paste = nullptr, *b_all = nullptr, *b_min = nullptr;
    QRadioButton *r_all1 = nullptr, *r_all2 = nullptr, *r_all3 = nullptr;
    QCheckBox *c_itxt = nullptr, *c_irtf = nullptr, *c_ihtm = nullptr;
    QMenu* menu = nullptr;
    QAction *menu_show = nullptr, *menu_trim = nullptr, *menu_paste = nullptr, *menu_all = nullptr;
    QAction *menu_save = nullptr, *menu_undo = nullptr, *menu_redo = nullptr, *menu_delete = nullptr;
    QAction *menu_toggle = nullptr, *menu_sep = nullptr, *menu_reset = nullptr, *menu_exit = nullptr;
    QAction *menu_mode = nullptr, *menu_autostart = nullptr, *menu_keep = nullptr;
    QAction *menu_keephistory = nullptr, *menu_clear = nullptr;
    QAction *menu_pick = nullptr, *menu_pasteafter = nullptr, *menu_pins = nullptr;
    QAction *menu_exportpins = nullptr, *menu_importpins = nullptr;
    QMenu* menu_pastekey = nullptr;
    QTimer *mouse = nullptr, *colortime = nullptr, *t_autosave = nullptr;
};

// Everything but the three views, which stay null until build_views: each
// lays out its document as its font is set, work a start need not wait for.
void build_form(QWidget* form, FormControls& c);
void build_views(FormControls& c);

// A view that may not have been built yet.
inline bool view_shown(const QWidget* view)
{
    return view && view->isVisible();
}

} // namespace vell
