// Showing the selected item in the visible view, and the window title.
#include "app/main_form.h"

#include "app/page_browser.h"
#include "viewer/markup_cost.h"

#include "viewer/html_page.h"
#include "viewer/rich_text.h"
#include "viewer/rtf_reader.h"
#include "viewer/title.h"
#include "viewer/view_choice.h"
#include "viewer/view_text.h"

#include <QCheckBox>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QUrl>

namespace vell {

namespace {

// QTextBlock::length() counts the block's separator too, so a paragraph of exactly the wrap limit
// in characters already counts as long.
bool has_long_block(const QTextDocument& doc)
{
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        if (b.length() > view_limits{}.wrap)
            return true;
    return false;
}

// setPlainText, laying a long line out once.
void set_plain_text(QPlainTextEdit* edit, const QString& text, bool long_line)
{
    if (!long_line) {
        edit->setPlainText(text);
        return;
    }
    QTextDocument* doc = edit->document();
    QTextCursor outer(doc);
    // The outer edit block joins the new text and the shaping of its long blocks into one change
    // for the layout; without it the text would be laid out before the long blocks are dealt with.
    outer.beginEditBlock();
    doc->setPlainText(text);
    keep_long_blocks_shaped(*doc);
    outer.endEditBlock();
    doc->setModified(false);
    edit->setTextCursor(QTextCursor(doc)); // at the start, scrolled to it, as setPlainText leaves it
}

// A template because QPlainTextEdit and QTextEdit each have their own LineWrapMode, with the same
// value names but no common base for it.
template <class Edit>
void set_wrapping(Edit* edit, bool wrap)
{
    edit->setLineWrapMode(wrap ? Edit::WidgetWidth : Edit::NoWrap);
}

} // namespace

void MainForm::list_click(bool paste)
{
    listClick(paste ? c.stack : c.list);
}

void MainForm::show_time_in_title(double time)
{
    if (full_mode_)
        setWindowTitle(QString::fromStdString(window_title(time)));
}

// Shows the selected item of the sender's list in whichever views are visible; any sender but
// c.list means the paste-list. A view for which choose_content finds no payload keeps what it
// showed before.
void MainForm::listClick(CaptionList* sender)
{
    show_time_in_title(0);
    bool paste = sender != c.list;
    const int n = paste ? engine_->paste_count() : engine_->history_count();
    int i = engine_->selected(paste);
    // Covers an empty list and no selection. The title has been reset by now, but the active list,
    // the status and the views stay as they were.
    if (i < 0 || i >= n)
        return;
    // The page file's error box runs the event loop, which may change the
    // lists: the item is held here, and only its time is used after the box.
    const entry_ptr item = paste ? engine_->paste_list()[size_t(i)] : engine_->history()[size_t(i)];
    const entry& e = *item;
    const double time = e.time;
    engine_->mark_active_list(paste);
    set_status(Outcome::working);
    // Read once, before any message box can run the event loop, so every view filled below goes by
    // the same switches.
    ignore_switches ignore{c.c_itxt->isChecked(), c.c_irtf->isChecked(), c.c_ihtm->isChecked()};

    if (view_shown(c.e_txt)) {
        view_content v = choose_content(view_kind::text, e, ignore);
        if (v.kind != view_content::payload::none) {
            plain_view_text shown = v.from == source::txt ? text_view_text(v.txt) : text_view_text(v.bytes);
            // Wrapping is switched on over what the view holds: were that an
            // endless line, wrapping it would hold the window for a minute.
            if (!shown.long_line && c.e_txt->lineWrapMode() == QPlainTextEdit::NoWrap)
                c.e_txt->clear();
            // Set before the text goes in: for a long line, wrapping is already off when it
            // arrives, while the shorter old text is still in the view.
            set_wrapping(c.e_txt, !shown.long_line);
            set_plain_text(c.e_txt, shown.text, shown.long_line);
        }
    }
    if (view_shown(c.e_rtf)) {
        view_content v = choose_content(view_kind::rich, e, ignore);
        if (v.kind != view_content::payload::none) {
            QTextDocument* doc = c.e_rtf->document();
            set_wrapping(c.e_rtf, false); // until the longest paragraph is known
            if (v.kind == view_content::payload::rtf)
                read_rtf(v.bytes, *doc);
            else {
                // Declared outside the call so that it outlives the view returned from it, which
                // may point into this buffer until fill_plain_text is done.
                std::u16string cut;
                const std::u16string_view text = rich_view_text(v.from == source::txt ? v.txt : v.text, cut);
                fill_plain_text(text, *doc, rich_text_font());
            }
            set_wrapping(c.e_rtf, !has_long_block(*doc));
        }
    }
    if (view_shown(c.p_htm)) {
        view_content v = choose_content(view_kind::html, e, ignore);
        if (v.kind != view_content::payload::none) {
            // Only content that would be parsed as markup is checked for its cost. If there is a
            // notice, the page becomes that notice in bold followed by the escaped source, and
            // marking it preformatted makes the steps below treat it as text.
            if (!v.preformatted) {
                std::string notice = costly_markup_notice(v.bytes);
                if (!notice.empty()) {
                    v.bytes = "<b>" + notice + "</b>\n" + escape_html(v.bytes);
                    v.preformatted = true;
                }
            }
            if (v.from == source::txt)
                v.bytes = page_view_text(v.txt);
            else if (v.preformatted)
                cut_page_text(v.bytes);
            std::string path = paths_.page_path();
            std::string error;
            // The browser loads the page from this file, so it must be written first. If that
            // fails, the view keeps its earlier page and the message gives the reason.
            if (write_page_file(path, make_page(v.bytes, v.preformatted), &error)) {
                QUrl url = QUrl::fromLocalFile(QString::fromStdString(path));
                // Wrapping is off while the page loads, as its longest paragraph is known only
                // from the finished document; the check after loading then decides.
                set_wrapping(c.e_htm, false);
                c.e_htm->show_page(url);
                set_wrapping(c.e_htm, !has_long_block(*c.e_htm->document()));
            } else {
                show_message("Cannot write " + path + ": " + error);
            }
        }
    }
    // Reached after a failed page write too, so the title gets the item's time and the status
    // leaves "working" either way.
    show_time_in_title(time);
    set_status(status_.idle());
}

// Visibility is set before listClick because that fills only the views shown; the other way round
// the new view would keep its old content. The selection is taken from the list last active, so
// switching views shows the same item again.
void MainForm::load_view(int view)
{
    build_views(c);
    c.e_txt->setVisible(view == 0);
    c.e_rtf->setVisible(view == 1);
    c.p_htm->setVisible(view == 2);
    c.p_settings->setVisible(false);
    listClick(engine_->stack_active() ? c.stack : c.list);
}

void MainForm::b_txtClick()
{
    load_view(0);
}
void MainForm::b_rtfClick()
{
    load_view(1);
}
void MainForm::b_htmClick()
{
    load_view(2);
}

} // namespace vell
