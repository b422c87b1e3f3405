#pragma once
// The picker: a small window with a filter line over the history, newest first.
// Rows refer to items by a weak reference, so an item deleted or trimmed
// away while the picker is open only leaves a row that shows nothing until
// the next refresh; the search runs on a worker over a snapshot.

#include "core/pick_search.h"

#include <QAbstractListModel>
#include <QWidget>

#include <functional>

#include <memory>
#include <unordered_set>
#include <vector>

class QLineEdit;
class QTableView;

namespace vell {

class PickModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { TimeRole = Qt::UserRole + 1, TagsRole, ExcerptRole, PinnedRole };
    // PinnedRole: 0 for a history row, else these bits.
    enum PinBits { in_section = 1, first_pin = 2, last_pin = 4 };

    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    void clear();
    void append(std::vector<PickRow> rows);
    // Every item, newest first (items oldest first): the rows of an empty
    // filter, made without a row object each.
    void show_all(const std::vector<entry_ptr>& items);
    entry_ptr item(int row) const;
    // The pinned items shown (they come first); rows of these are the pinned section.
    void set_pins(std::vector<entry_ptr> pins);
    bool is_pin(int row) const;
    int pinned_rows() const { return pinned_rows_; }
    // The row of that item, by identity; -1 when it is not shown or gone.
    int row_of(const std::weak_ptr<const entry>& item) const;

private:
    struct Row {
        std::weak_ptr<const entry> item;
        QString excerpt;
    };
    const std::weak_ptr<const entry>& weak_at(int row) const;
    std::vector<Row> rows_;
    std::vector<entry_ptr> pins_; // held, so their addresses name them
    std::unordered_set<const entry*> pin_set_;
    int pinned_rows_ = 0;
    std::vector<std::weak_ptr<const entry>> all_; // newest first; rows_ then empty
};

class Picker : public QWidget {
    Q_OBJECT
public:
    explicit Picker(QWidget* parent = nullptr);
    ~Picker() override;

    // Where the items come from: a snapshot of the history, oldest first.
    // The picker holds none of them itself; only a search under way does.
    using Source = std::function<std::vector<entry_ptr>()>;
    void set_source(Source source) { source_ = std::move(source); }
    // The pinned items, top first: listed above the history.
    void set_pins_source(Source source) { pins_source_ = std::move(source); }
    // Opened from "Pinned items…": the pinned items only, until it closes.
    void set_pins_only(bool only) { pins_only_ = only; }
    bool pins_only() const { return pins_only_; }
    // Whether the selected row is a pinned item.
    bool selected_is_pin() const;

    // Shows it with an empty filter, the newest item selected. At `pos` on
    // the screen when given (kept on it), else in the middle of the screen:
    // where the pointer is unknown (XWayland) nothing else places a popup.
    void open(const QPoint* pos);
    // The history changed under it: search again, keeping the selected item
    // selected while it is there, else the row where it was.
    void refresh();

    entry_ptr selected_item() const;
    // Whether every result of the current filter has arrived.
    bool search_done() const { return done_; }
    QLineEdit* filter() const { return filter_; }
    QTableView* list() const { return list_; }
    PickModel* model() const { return model_; }

signals:
    void take(vell::entry_ptr item, bool plain_text);
    void add_to_paste_list(vell::entry_ptr item);
    void remove(vell::entry_ptr item);
    // Ctrl+P: pin a history item, or unpin a pinned one.
    void toggle_pin(vell::entry_ptr item, bool pinned);
    // Ctrl+Up / Ctrl+Down on a pinned item.
    void move_pin(vell::entry_ptr item, int step);

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;
    void changeEvent(QEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    enum class Pending { none, take, plain };
    void run_filter();
    void on_batch(uint64_t id, std::vector<PickRow> rows, bool done);
    void select_row(int row);
    void act(Pending what);
    void place(QPoint pos);
    bool pin_key(QKeyEvent* ke);

    QLineEdit* filter_ = nullptr;
    QTableView* list_ = nullptr;
    PickModel* model_ = nullptr;
    Source source_;
    Source pins_source_;
    bool pins_only_ = false;
    std::unique_ptr<PickSearch> search_;
    uint64_t current_ = 0;
    bool done_ = true;
    // What to select as results arrive: the first row after a new filter;
    // after a refresh the item selected before, or the row where it was.
    enum class Keep { first, item, row };
    Keep keep_ = Keep::first;
    std::weak_ptr<const entry> wanted_;
    int wanted_row_ = 0;
    // Enter pressed before the first result arrived.
    Pending pending_ = Pending::none;
};

} // namespace vell
