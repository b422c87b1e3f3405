/*
 * Builds the main window's widget tree, its menu and its timers, and leaves the pointers in a
 * FormControls that the caller owns. build_form must run first: it nests the lists and the viewer
 * in layouts, then puts the settings controls at fixed pixel positions. build_views later adds the
 * text, rich text and page views to the display that build_form made. Qt parents own the widgets,
 * so the struct's pointers are valid only while the form lives. No signal is connected and no
 * timer started here.
 */
#include "app/form_layout.h"

#include "app/caption_list.h"
#include "app/installed_family.h"
#include "app/page_browser.h"
#include "app/spin_edit.h"
#include "app/splitter_bar.h"

#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace vell {

// Lays out the direct children by hand, as the panel has no layout. Hidden views are resized too,
// so one shown later already fits.
void DisplayPanel::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    for (QObject* o : children()) {
        // children() can hold objects that are not widgets; the cast gives null for those and they
        // are skipped.
        auto* w = qobject_cast<QWidget*>(o);
        if (!w)
            continue;
        // The settings panel keeps its own size and is only moved. A panel 183 high in a display
        // 182 high goes to y = -1, so it loses a row at its top and its bottom stays in place.
        if (w == settings_panel)
            w->move(0, height() - w->height());
        else
            w->setGeometry(rect());
    }
}

namespace {

// Sizes fonts in pixels, not points, so that text keeps in proportion to the fixed pixel geometry
// used below.
QFont font_px(const QString& family, int px, bool bold = false)
{
    QFont f(installed_family(family));
    f.setPixelSize(px);
    f.setBold(bold);
    f.setStyleHint(QFont::SansSerif);
    return f;
}

// Sets the object name and returns the same pointer with its own type, so that a widget can be
// made, named and stored in one expression.
template <class W>
W* named(W* w, const char* name, const QString& hint = {})
{
    w->setObjectName(name);
    // Decided at compile time because QTimer also comes through here and has no setToolTip. An
    // empty hint leaves the tooltip unset.
    if constexpr (std::is_base_of_v<QWidget, W>) {
        if (!hint.isEmpty())
            w->setToolTip(hint);
    }
    return w;
}

// The rectangle is in the parent's coordinates; no layout moves these buttons afterwards.
QPushButton* button(QWidget* parent, const char* name, const QString& caption, const QString& hint, QRect geo)
{
    auto* b = named(new QPushButton(caption, parent), name, hint);
    b->setGeometry(geo);
    // Tab can reach the button but a click does not take the focus, so the keyboard stays with the
    // list or view that had it.
    b->setFocusPolicy(Qt::TabFocus);
    return b;
}

// Makes a list whose long captions are simply cut at the edge: there is no sideways scroll bar and
// no ellipsis. The fixed width keeps the row layout from stretching or squeezing it.
CaptionList* list_box(QWidget* parent, const char* name, const QString& hint, int width, const QFont& font)
{
    auto* l = named(new CaptionList(parent), name, hint);
    l->setFrameShape(QFrame::NoFrame);
    l->setSelectionMode(QAbstractItemView::SingleSelection);
    l->setFont(font);
    l->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    l->setTextElideMode(Qt::ElideNone);
    l->setFixedWidth(width);
    return l;
}

} // namespace

// Expects a fresh form and fills everything in c but the views. The order matters: the form's font
// is set before it is copied for the bold buttons, and the display exists before the settings
// panel is put in it.
void build_form(QWidget* form, FormControls& c)
{
    form->setObjectName("Form1");
    form->setWindowTitle("Form1");
    form->resize(361, 204);
    const QFont form_font = font_px("MS Sans Serif", 11);
    form->setFont(form_font);
    // The square's What's This cursor is set when the square is first shown
    // (enter_compact_mode): the full window's controls cover the form.
    form->setAutoFillBackground(true);

    auto* outer = new QHBoxLayout(form);
    outer->setContentsMargins(0, 0, 0, 0);
    c.gui = named(new QWidget(form), "gui");
    c.gui->setMinimumHeight(22);
    // A widget without a cursor of its own shows its parent's, so gui needs an explicit arrow to
    // be unaffected by the cursor that the form is given later.
    c.gui->setCursor(Qt::ArrowCursor);
    c.gui->setAutoFillBackground(true);
    outer->addWidget(c.gui);

    auto* row = new QHBoxLayout(c.gui);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    c.stack = list_box(c.gui, "stack",
                       "Paste-list. Use \"Paste\" (or Insert key here) to add; \"ALL\" to get back. "
                       "\"Take\" and \"Delete\" also works. ",
                       49, form_font);
    c.splitstack = named(new SplitterBar(c.stack, stack_min_width, 2, 10, c.gui), "splitstack");
    c.splitstack->set_color(Qt::black);
    c.list = list_box(c.gui, "list",
                      "Clipboard history list, everything goes here. Double click an item to \"Take\" it; "
                      "Insert key works as the \"Trim\"",
                      64, form_font);
    c.splitter = named(new SplitterBar(c.list, list_min_width, 6, 30, c.gui), "splitter");
    c.splitter->set_color(form->palette().color(QPalette::Dark));
    c.viewer = named(new QWidget(c.gui), "viewer");
    // The viewer yields its width to the lists rather than widen the window:
    // Ignored, as a layout would otherwise take its contents' minimum instead.
    c.viewer->setMinimumSize(0, 202);
    // Ignored applies to the width only; the height still follows the size hint and the minimum
    // set above.
    c.viewer->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(c.stack);
    row->addWidget(c.splitstack);
    row->addWidget(c.list);
    row->addWidget(c.splitter);
    // Only the viewer has a stretch factor, so it takes the width that the lists and splitters
    // leave over.
    row->addWidget(c.viewer, 1);

    auto* col = new QVBoxLayout(c.viewer);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    c.display = named(new DisplayPanel(c.viewer), "display");
    c.control = named(new QWidget(c.viewer), "control");
    c.control->setFixedHeight(22);
    // The display gets all the height except the 22 pixels of the control strip: 182 of the form's
    // first 204.
    col->addWidget(c.display, 1);
    col->addWidget(c.control);

    QFont bold = form->font();
    bold.setBold(true);
    // The six buttons are 38 wide and start 40 apart, which leaves gaps of 2 and ends the row at x
    // = 238.
    c.b_txt = button(c.control, "b_txt", "TXT", "Show TXT format", {0, 0, 38, 25});
    c.b_rtf = button(c.control, "b_rtf", "RTF", "Show RTF format", {40, 0, 38, 25});
    c.b_htm = button(c.control, "b_htm", "HTM", "Show HTM format", {80, 0, 38, 25});
    for (auto* b : {c.b_txt, c.b_rtf, c.b_htm})
        b->setFont(bold);
    c.b_take = button(c.control, "b_take", "Take", "Copy selected item to clipboard", {120, 0, 38, 25});
    c.b_delete = button(c.control, "b_delete", "Delete", QString::fromUtf8("Delete selected item \u2013 Win+Ctrl+D"),
                        {160, 0, 38, 25});
    c.b_trim =
        button(c.control, "b_trim", "Trim",
               QString::fromUtf8("Trim current clipboard contents to text-only \u2013 Win+Ctrl+C"), {200, 0, 38, 25});

    c.p_settings = named(new QWidget(c.display), "p_settings");
    c.p_settings->setFixedSize(241, 183);
    // Must be set before the display is next resized, or resizeEvent would stretch the panel over
    // the whole display like a view.
    c.display->settings_panel = c.p_settings;
    c.p_helper = named(new QWidget(c.p_settings), "p_helper");
    // Starts 4 pixels down and is 179 high, so it ends exactly at the panel's 183. All settings
    // controls below use its coordinates.
    c.p_helper->setGeometry(0, 4, 241, 179);
    QWidget* h = c.p_helper;

    QFont label_font = font_px("Arial", 13);
    auto label = [&](const char* name, const QString& text, QRect geo) {
        auto* l = named(new QLabel(text, h), name);
        l->setGeometry(geo);
        l->setFont(label_font);
        return l;
    };
    auto check = [&](const char* name, const QString& text, const QString& hint, QRect geo) {
        auto* b = named(new QCheckBox(text, h), name, hint);
        b->setGeometry(geo);
        b->setFont(label_font);
        return b;
    };
    // Radio buttons with the same parent exclude one another by default, so the three "ALL"
    // choices need no button group. Another radio button made here would join them.
    auto radio = [&](const char* name, const QString& text, const QString& hint, QRect geo) {
        auto* b = named(new QRadioButton(text, h), name, hint);
        b->setGeometry(geo);
        b->setFont(label_font);
        return b;
    };
    // Gives only a name, a hint and a place; the range and the value are not set here.
    auto spin = [&](const char* name, const QString& hint, QRect geo) {
        auto* s = named(new SpinEdit(h), name, hint);
        s->setGeometry(geo);
        return s;
    };

    c.b_import = button(h, "b_import", "Import", "Load lists from a file", {4, 1, 41, 25});
    c.b_export = button(h, "b_export", "Export", "Save lists to special file", {47, 1, 41, 25});
    c.c_saveexit =
        check("c_saveexit", "Save on exit", "Export to \"LASTCLOSE\" file when quitting application", {94, 4, 97, 17});
    c.b_quit =
        button(h, "b_quit", "Quit", "Close program completely. Simple Alt+F4 won`t work until main window is shown!",
               {191, 1, 44, 25});
    c.l_maxhist = label("l_maxhist", "History items:", {12, 31, 81, 16});
    c.e_maxhist = spin("e_maxhist", "Limit maximal history items count. Not applied to paste-list.", {100, 27, 67, 22});
    c.b_toggle = button(h, "b_toggle", "DISABLE", "Toggle logging of clipboard changes", {173, 31, 63, 32});
    c.l_autosave = label("l_autosave", "Autosave, Min.:", {6, 54, 90, 16});
    // Starts greyed out; the t_autosave timer made below is likewise not running yet.
    c.l_autosave->setEnabled(false);
    c.e_autosave =
        spin("e_autosave", "Export to \"AUTOSAVE\" file every N minutes; zero to disable.", {100, 51, 67, 22});
    c.b_reset = button(h, "b_reset", "Reset pos.", "Reset window position (small too)", {173, 67, 63, 25});
    c.l_maxline = label("l_maxline", "Max string, MB:", {4, 77, 93, 16});
    c.e_maxstr = spin(
        "e_maxstr", "Ignore too long strings when copying from clipboard, but size of RTF or HTM formats can be huge!",
        {100, 75, 67, 22});
    c.b_undo = button(h, "b_undo", "Undo", "Go one item up in history list - Win+Ctrl+Z", {4, 97, 41, 25});
    c.b_redo = button(h, "b_redo", "Redo", "Go one item down in history list - Win+Ctrl+Shift+Z", {47, 97, 40, 25});
    c.r_all1 = radio("r_all1", "ALL: as is", "Make \"ALL\" get everything from paste-list without delimiters",
                     {95, 100, 89, 17});
    c.b_help = button(h, "b_help", "Help", "General help", {192, 96, 44, 24});
    c.r_all2 =
        radio("r_all2", "ALL: newline", "Make \"ALL\" get everything from paste-list by new lines", {95, 116, 97, 17});
    c.c_itxt = check("c_itxt", "Ignore TXT", "Do not display TXT in any way", {4, 120, 89, 25});
    c.b_close = button(h, "b_close", "[Close]", "Close to small square", {192, 124, 44, 24});
    c.r_all3 = radio("r_all3", "ALL: +time", "Make \"ALL\" get everything by new lines including timestamps",
                     {95, 132, 105, 17});
    c.c_irtf = check("c_irtf", "Ignore RTF", "Do not display RTF in any way", {4, 142, 89, 17});
    c.b_paste = button(h, "b_paste", "Paste", "Dump clipboard to paste-list - Win+Ctrl+V", {100, 152, 41, 24});
    c.b_all = button(h, "b_all", "ALL !", "Get all dumped from paste-list - Win+Ctrl+A", {146, 152, 41, 24});
    c.b_min = button(h, "b_min", "[Min]", "Minimize to tray icon", {192, 152, 44, 24});
    c.c_ihtm = check("c_ihtm", "Ignore HTM", "Do not display HTM in any way", {4, 159, 89, 17});

    c.menu = named(new QMenu(form), "menu");
    // Entries appear in the order of these calls, and the menu owns the actions. The hotkey after
    // the bar is only part of the caption: no shortcut is set on the action.
    auto item = [&](const char* name, const QString& caption) {
        QAction* a = c.menu->addAction(caption);
        a->setObjectName(name);
        return a;
    };
    c.menu_show = item("menu_show", "Show main window | Win+Ctrl+X");
    c.menu_trim = item("menu_trim", "Trim clipboard text | Win+Ctrl+C");
    c.menu_paste = item("menu_paste", "Dump clipboard | Win+Ctrl+V");
    c.menu_all = item("menu_all", "Get all dumped | Win+Ctrl+A");
    c.menu_save = item("menu_save", "Save buffers | Win+Ctrl+S");
    c.menu_undo = item("menu_undo", "Undo   | Win+Ctrl+Z");
    c.menu_redo = item("menu_redo", "Redo   | Win+Ctrl+Shift+Z");
    c.menu_delete = item("menu_delete", "Delete | Win+Ctrl+D");
    c.menu_toggle = item("menu_toggle", "Toggle logging | Win+Ctrl+Q");
    // An ordinary entry used as a status line: it is disabled so that it can be read but not
    // chosen.
    c.menu_sep = item("menu_sep", "--- Logging enabled ---");
    c.menu_sep->setEnabled(false);
    c.menu_reset = item("menu_reset", "Reset window position");
    c.menu_autostart = item("menu_autostart", "Start at login");
    c.menu_autostart->setCheckable(true);
    c.menu_keep = item("menu_keep", "Keep clipboard");
    c.menu_keep->setCheckable(true);
    c.menu_keephistory = item("menu_keephistory", "Keep history");
    c.menu_keephistory->setCheckable(true);
    c.menu_clear = item("menu_clear", "Clear history\u2026");
    c.menu_exit = item("menu_exit", "Quit   | Alt+F4");
    // QAction::font returns a copy, so the bold font has to be set back on the action.
    QFont def = c.menu_exit->font();
    def.setBold(true);
    c.menu_exit->setFont(def);
    c.menu->setDefaultAction(c.menu_exit);
    c.menu_mode = item("menu_mode", "Tray <> Square");
    c.menu->addSeparator();
    c.menu_pick = item("menu_pick", "Pick from history | Win+Ctrl+H");
    c.menu_pins = item("menu_pins", "Pinned items\u2026");
    c.menu_exportpins = item("menu_exportpins", "Export pinned items\u2026");
    c.menu_importpins = item("menu_importpins", "Import pinned items\u2026");
    c.menu_pasteafter = item("menu_pasteafter", "Paste after pick");
    c.menu_pasteafter->setCheckable(true);
    c.menu_pastekey = named(c.menu->addMenu("Paste key"), "menu_pastekey");
    auto* keys = new QActionGroup(c.menu_pastekey);
    // At most one key is checked, and none may be: that leaves room for a key that is not among
    // the choices, and lets the user uncheck the current one.
    keys->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    for (const char* k : paste_key_choices) {
        QAction* a = c.menu_pastekey->addAction(k);
        a->setCheckable(true);
        // The key's text is stored as data as well, so an action can be matched to a key without
        // reading its caption.
        a->setData(QString::fromLatin1(k));
        keys->addAction(a);
    }

    // Sets the interval only. The 60000 ms of t_autosave are one minute, the unit that e_autosave
    // counts in.
    auto timer = [&](const char* name, int ms) {
        auto* t = named(new QTimer(form), name);
        t->setInterval(ms);
        return t;
    };
    c.mouse = timer("mouse", 10);
    c.colortime = timer("colortime", 100);
    c.t_autosave = timer("t_autosave", 60000);
}

// Needs the display and the settings panel from build_form. May be called again at no cost: all
// views are made in one go, so a set e_txt stands for all of them.
void build_views(FormControls& c)
{
    if (c.e_txt)
        return;
    c.e_txt = named(new QPlainTextEdit(c.display), "e_txt");
    c.e_txt->setReadOnly(true);
    c.e_txt->setFrameShape(QFrame::NoFrame);
    c.e_txt->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    c.e_txt->setFont(font_px("Arial Unicode MS", 16));
    // Hidden explicitly, as a child that was never hidden would appear together with its parent.
    c.e_txt->hide();
    c.e_rtf = named(new QTextEdit(c.display), "e_rtf");
    c.e_rtf->setReadOnly(true);
    c.e_rtf->setFrameShape(QFrame::NoFrame);
    c.e_rtf->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    c.e_rtf->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    c.e_rtf->setFont(font_px("Arial", 24));
    c.e_rtf->hide();
    c.p_htm = named(new QWidget(c.display), "p_htm");
    // A plain QWidget paints no background by itself; with this on it is filled with the palette's
    // Window colour, made white below.
    c.p_htm->setAutoFillBackground(true);
    QPalette white = c.p_htm->palette();
    white.setColor(QPalette::Window, Qt::white);
    c.p_htm->setPalette(white);
    auto* htm_layout = new QVBoxLayout(c.p_htm);
    htm_layout->setContentsMargins(0, 0, 0, 0);
    c.e_htm = named(new PageBrowser(c.p_htm), "e_htm");
    // With both switches off, a click on a link neither loads it into the view nor hands it to an
    // outside program.
    c.e_htm->setOpenLinks(false);
    c.e_htm->setOpenExternalLinks(false);
    c.e_htm->setFrameShape(QFrame::NoFrame);
    htm_layout->addWidget(c.e_htm);
    c.p_htm->hide();
    // Made after the settings panel, yet kept beneath it as when built together.
    c.p_settings->raise();
    // The display may already have its final size and get no further resize event, so the views
    // are fitted here once. e_htm is left out because the layout in p_htm sizes it.
    for (QWidget* w : {static_cast<QWidget*>(c.e_txt), static_cast<QWidget*>(c.e_rtf), c.p_htm})
        w->setGeometry(c.display->rect());
}

} // namespace vell
