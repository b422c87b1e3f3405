// Showing the selected item in the visible view, and the window title.
#include "app/main_form.h"

#include "viewer/html_page.h"
#include "viewer/rich_text.h"
#include "viewer/rtf_reader.h"
#include "viewer/title.h"
#include "viewer/view_choice.h"

#include <QCheckBox>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextEdit>
#include <QUrl>

namespace vell {

void MainForm::list_click(bool paste)
{
    listClick(paste ? c.stack : c.list);
}

void MainForm::show_time_in_title(double time)
{
    if (full_mode_)
        setWindowTitle(QString::fromStdString(window_title(time)));
}

void MainForm::listClick(QListWidget* sender)
{
    show_time_in_title(0);
    bool paste = sender != c.list;
    const auto& items = paste ? engine_->paste_list() : engine_->history();
    int i = (paste ? stack_box_ : list_box_).selected();
    if (i < 0 || i >= int(items.size()))
        return;
    const entry& e = items[size_t(i)];
    engine_->mark_active_list(paste);
    set_status(Color::aqua);
    ignore_switches ignore{c.c_itxt->isChecked(), c.c_irtf->isChecked(), c.c_ihtm->isChecked()};

    if (c.e_txt->isVisible()) {
        view_content v = choose_content(view_kind::text, e, ignore);
        if (v.kind != view_content::payload::none) {
            QString text = QString::fromUtf8(v.bytes.data(), qsizetype(v.bytes.size()));
            text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
            c.e_txt->setPlainText(text);
        }
    }
    if (c.e_rtf->isVisible()) {
        view_content v = choose_content(view_kind::rich, e, ignore);
        if (v.kind != view_content::payload::none) {
            QTextDocument* doc = c.e_rtf->document();
            if (v.kind == view_content::payload::rtf)
                read_rtf(v.bytes, *doc);
            else
                fill_plain_text(v.text, *doc, rich_text_font());
        }
    }
    if (c.p_htm->isVisible()) {
        view_content v = choose_content(view_kind::html, e, ignore);
        if (v.kind != view_content::payload::none) {
            std::string path = page_file_path(app_dir_);
            std::string error;
            if (write_page_file(path, make_page(v.bytes, v.preformatted), &error)) {
                QUrl url = QUrl::fromLocalFile(QString::fromStdString(path));
                if (c.e_htm->source() == url)
                    c.e_htm->reload();
                else
                    c.e_htm->setSource(url);
            } else {
                show_message("Cannot write " + path + ": " + error);
            }
        }
    }
    show_time_in_title(e.time);
    set_status(status_.idle_color());
}

void MainForm::load_view(int view)
{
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
