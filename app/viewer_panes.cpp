// Showing the selected item in the visible view, and the window title.
#include "app/main_form.h"

#include "app/page_browser.h"
#include "viewer/markup_cost.h"

#include "viewer/html_page.h"
#include "viewer/rich_text.h"
#include "viewer/rtf_reader.h"
#include "viewer/title.h"
#include "viewer/view_choice.h"

#include <QCheckBox>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QUrl>

namespace vell {

namespace {

// Wrapping a line costs time that grows with the square of its length: a
// clip of one endless line would freeze the window for minutes. Such text is
// shown unwrapped, which stays linear.
constexpr qsizetype wrap_limit = 10000;

bool has_long_line(QStringView text)
{
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = text.indexOf(u'\n', start);
        if (end < 0)
            end = text.size();
        if (end - start > wrap_limit)
            return true;
        start = end + 1;
    }
    return false;
}

bool has_long_block(const QTextDocument& doc)
{
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        if (b.length() > wrap_limit)
            return true;
    return false;
}

// Even unwrapped, Qt lays a line out whole: a clip that is one line of
// millions of characters would still hold the window for seconds. Such a
// text is shown up to this many characters, ending in an ellipsis.
constexpr qsizetype long_line_shown = 1 << 20;

template <class Text>
bool cut_for_view(Text& text, bool long_line)
{
    if (!long_line || qsizetype(text.size()) <= long_line_shown)
        return false;
    text.resize(long_line_shown);
    return true;
}

// The same for preformatted page text (escaped text or RTF source): cut at a
// character boundary and never inside an entity.
void cut_page_text(std::string& bytes)
{
    if (bytes.size() <= size_t(long_line_shown))
        return;
    size_t line = 0, longest = 0;
    for (char ch : bytes) {
        line = ch == '\n' ? 0 : line + 1;
        longest = std::max(longest, line);
    }
    if (longest <= size_t(wrap_limit))
        return;
    size_t n = size_t(long_line_shown);
    while (n > 0 && (static_cast<unsigned char>(bytes[n]) & 0xC0) == 0x80)
        --n;
    size_t amp = bytes.rfind('&', n);
    if (amp != std::string::npos && n - amp < 8 && bytes.find(';', amp) >= n)
        n = amp;
    bytes.resize(n);
    bytes += "\xE2\x80\xA6";
}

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

void MainForm::listClick(CaptionList* sender)
{
    show_time_in_title(0);
    bool paste = sender != c.list;
    const auto& items = paste ? engine_->paste_list() : engine_->history();
    int i = (paste ? stack_box_ : list_box_).selected();
    if (i < 0 || i >= int(items.size()))
        return;
    // The page file's error box runs the event loop, which may change the
    // lists: the item is held here, and only its time is used after the box.
    const entry_ptr item = items[size_t(i)];
    const entry& e = *item;
    const double time = e.time;
    engine_->mark_active_list(paste);
    set_status(Color::aqua);
    ignore_switches ignore{c.c_itxt->isChecked(), c.c_irtf->isChecked(), c.c_ihtm->isChecked()};

    if (view_shown(c.e_txt)) {
        view_content v = choose_content(view_kind::text, e, ignore);
        if (v.kind != view_content::payload::none) {
            QString text = QString::fromUtf8(v.bytes.data(), qsizetype(v.bytes.size()));
            text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
            bool long_line = has_long_line(text);
            if (cut_for_view(text, long_line))
                text += QChar(0x2026);
            set_wrapping(c.e_txt, !long_line);
            c.e_txt->setPlainText(text);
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
                std::u16string& text = v.text;
                if (cut_for_view(text, has_long_line(QStringView(text.data(), qsizetype(text.size())))))
                    text += u'\u2026';
                fill_plain_text(text, *doc, rich_text_font());
            }
            set_wrapping(c.e_rtf, !has_long_block(*doc));
        }
    }
    if (view_shown(c.p_htm)) {
        view_content v = choose_content(view_kind::html, e, ignore);
        if (v.kind != view_content::payload::none) {
            if (!v.preformatted) {
                std::string notice = costly_markup_notice(v.bytes);
                if (!notice.empty()) {
                    v.bytes = "<b>" + notice + "</b>\n" + escape_html(v.bytes);
                    v.preformatted = true;
                }
            }
            if (v.preformatted)
                cut_page_text(v.bytes);
            std::string path = paths_.page_path();
            std::string error;
            if (write_page_file(path, make_page(v.bytes, v.preformatted), &error)) {
                QUrl url = QUrl::fromLocalFile(QString::fromStdString(path));
                set_wrapping(c.e_htm, false);
                c.e_htm->show_page(url);
                set_wrapping(c.e_htm, !has_long_block(*c.e_htm->document()));
            } else {
                show_message("Cannot write " + path + ": " + error);
            }
        }
    }
    show_time_in_title(time);
    set_status(status_.idle_color());
}

void MainForm::load_view(int view)
{
    build_views(c);
    c.e_txt->setVisible(view == 0);
    c.e_rtf->setVisible(view == 1);
    c.p_htm->setVisible(view == 2);
    c.p_settings->setVisible(false);
    listClick(engine_->stack_active() ? c.stack : c.list);
}

void MainForm::b_txtClick() { load_view(0); }
void MainForm::b_rtfClick() { load_view(1); }
void MainForm::b_htmClick() { load_view(2); }

} // namespace vell
