#include "app/widget_list_box.h"

#include "viewer/code_page.h"

namespace vell {

void WidgetListBox::append_line(const std::string& caption)
{
    QSignalBlocker block(w_);
    w_->addItem(caption_to_display(caption));
}

void WidgetListBox::set_lines(const entry_list& items)
{
    QSignalBlocker block(w_);
    w_->clear();
    QStringList lines;
    lines.reserve(qsizetype(items.size()));
    for (auto& e : items)
        lines.push_back(caption_to_display(e->caption));
    w_->addItems(lines);
}

} // namespace vell
