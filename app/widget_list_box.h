#pragma once
// A list box of the logic backed by the window's CaptionList: it shows the
// engine's selection; what the user selects in it goes to the engine.

#include "app/caption_list.h"
#include "core/list_box.h"

namespace vell {

class WidgetListBox : public ListBox {
public:
    explicit WidgetListBox(CaptionList* w) : w_(w) {}
    // The line the user selected in the list; the first when several are.
    static int user_selection(const CaptionList* w)
    {
        auto items = w->selectionModel()->selectedRows();
        return items.isEmpty() ? -1 : items.first().row();
    }
    void show_selected(int i) override
    {
        QSignalBlocker block(w_);
        if (i < 0)
            w_->clearSelection();
        else
            w_->setCurrentRow(i);
    }
    void delete_line(int i) override
    {
        QSignalBlocker block(w_);
        w_->captions()->remove(i);
    }
    void delete_lines(int first, int count) override
    {
        QSignalBlocker block(w_);
        w_->captions()->remove(first, count);
    }
    void append_line(const entry_ptr& item) override
    {
        QSignalBlocker block(w_);
        w_->captions()->append(item);
    }
    void set_lines(const SharedItems& items) override
    {
        QSignalBlocker block(w_);
        w_->captions()->reset(items);
    }
    int count() const override { return w_->count(); }

private:
    CaptionList* w_;
};

} // namespace vell
