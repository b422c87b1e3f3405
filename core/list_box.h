#pragma once
// What the logic needs of a list box; the app backs it with a widget, tests
// with MemoryListBox. The engine keeps which line is selected; the box only
// shows it.

#include "core/entry.h"
#include "core/shared_items.h"

#include <string>
#include <vector>

namespace vell {

class ListBox {
public:
    virtual ~ListBox() = default;
    // Line i shown selected, -1: none. Raises no click event.
    virtual void show_selected(int i) = 0;
    virtual void delete_line(int i) = 0;
    // Lines first .. first + count - 1, at once where the box can.
    virtual void delete_lines(int first, int count)
    {
        for (int k = 0; k < count; ++k)
            delete_line(first);
    }
    // Adds a line for the item's caption; the box may keep the item.
    virtual void append_line(const entry_ptr& item) = 0;
    // Replaces all lines with the items' captions; the box may keep a copy
    // of items (a copy of its chunks).
    virtual void set_lines(const SharedItems& items) = 0;
    virtual int count() const = 0;
};

class MemoryListBox : public ListBox {
public:
    // The line shown selected, -1 when none.
    int selected() const { return sel_; }
    void show_selected(int i) override { sel_ = i; }
    void delete_line(int i) override
    {
        lines.erase(lines.begin() + i);
        if (sel_ == i)
            sel_ = -1;
        else if (sel_ > i)
            --sel_;
    }
    void append_line(const entry_ptr& item) override { lines.push_back(caption_of(*item)); }
    void set_lines(const SharedItems& items) override
    {
        lines.clear();
        for (auto& e : items)
            lines.push_back(caption_of(*e));
        sel_ = -1;
    }
    int count() const override { return int(lines.size()); }

    std::vector<std::string> lines;

private:
    int sel_ = -1;
};

} // namespace vell
