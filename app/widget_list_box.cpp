/*
 * Fills the list widget with captions converted for display, either on the spot or from lines that
 * prepare() converted beforehand.
 */
#include "app/widget_list_box.h"

#include "viewer/code_page.h"

namespace vell {

void WidgetListBox::append_line(const std::string& caption)
{
    QSignalBlocker block(w_);
    w_->addItem(caption_to_display(caption));
}

WidgetListBox::prepared WidgetListBox::prepare(const entry_list& items)
{
    prepared p{items, {}};
    p.lines.reserve(qsizetype(items.size()));
    for (auto& e : items)
        p.lines.push_back(caption_to_display(e->caption));
    return p;
}

void WidgetListBox::set_lines(const entry_list& items)
{
    prepared p = std::move(prepared_);
    prepared_ = {};
    // Prepared lines serve one call and only for equal items; otherwise they are converted now, so
    // stale lines are not shown.
    if (p.items != items)
        p = prepare(items);
    QSignalBlocker block(w_);
    w_->clear();
    w_->addItems(p.lines);
}

} // namespace vell
