#pragma once
// A list box of the logic backed by a QListWidget.

#include "core/list_box.h"

#include <QListWidget>

namespace vell {

class WidgetListBox : public ListBox {
public:
    explicit WidgetListBox(QListWidget* w) : w_(w) {}
    int selected() const override
    {
        auto items = w_->selectionModel()->selectedRows();
        return items.isEmpty() ? -1 : items.first().row();
    }
    void select(int i) override
    {
        QSignalBlocker block(w_);
        w_->setCurrentRow(i, QItemSelectionModel::ClearAndSelect);
    }
    void clear_selection() override
    {
        QSignalBlocker block(w_);
        w_->clearSelection();
    }
    void delete_line(int i) override
    {
        QSignalBlocker block(w_);
        delete w_->takeItem(i);
    }
    void append_line(const std::string& caption) override;
    void set_lines(const entry_list& items) override;
    int count() const override { return w_->count(); }

    // The lines for items, made on any thread. A later set_lines of these
    // very items takes them instead of decoding every caption itself.
    struct prepared {
        entry_list items;
        QStringList lines;
    };
    static prepared prepare(const entry_list& items);
    void offer(prepared p) { prepared_ = std::move(p); }

private:
    QListWidget* w_;
    prepared prepared_;
};

} // namespace vell
