#include "app/widget_list_box.h"

#include "viewer/code_page.h"

namespace vell {

void WidgetListBox::append_line(const std::string& caption)
{
    QSignalBlocker block(w_);
    w_->addItem(caption_to_display(caption));
}

void WidgetListBox::set_lines(const std::vector<std::string>& captions)
{
    QSignalBlocker block(w_);
    w_->clear();
    QStringList lines;
    lines.reserve(qsizetype(captions.size()));
    for (auto& c : captions)
        lines.push_back(caption_to_display(c));
    w_->addItems(lines);
}

} // namespace vell
