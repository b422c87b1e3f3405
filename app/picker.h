#pragma once
// The picker: a small window with a filter line over the history, newest first.
// Rows are positions in a snapshot of the history, which every change of the
// history replaces (a refresh); the search runs on a worker over the same
// snapshot.

#include "core/pick_search.h"

#include <QAbstractListModel>
#include <QTimer>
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

    explicit PickModel(QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    void clear();
    // Every item, newest first (items oldest first, the last `pins` of them
    // the pinned items, top last): the rows of an empty filter, each a
    // position in the items.
    void show_all(SharedItems items, size_t pins = 0);
    // No rows yet: a search over these items is to bring them (append).
    void show_matches(SharedItems items, size_t pins = 0);
    void append(std::vector<PickRow> rows);
    entry_ptr item(int row) const;
    bool is_pin(int row) const;
    int pinned_rows() const { return pinned_rows_; }
    // Every row known, shown or still to be shown.
    int total() const;
    // The first row from `from` on showing that item (by identity, which no
    // other item can take while the rows hold it); -1 when none.
    int row_of(const entry* item, int from = 0) const;
    // The rows up to row are shown.
    void show_up_to(int row);
    // The item left the history (all of them: every item): until the next
    // refresh its rows show nothing and give no item.
    void forget(const entry* item) { gone_.insert(item); }
    void forget_all() { gone_all_ = true; }

private:
    size_t pos_at(int row) const;
    const entry* live_at(int row) const;
    void grow(int upto);
    void grow_step();

    SharedItems items_;
    size_t pins_ = 0;
    bool all_ = false;
    std::vector<uint32_t> rows_;                    // positions of the matches, when not all_
    std::vector<std::pair<int, QString>> excerpts_; // by row, rising
    int pinned_rows_ = 0;
    // Rows known but not yet shown are added a slice at a time, so no
    // million rows reach the view at once.
    int shown_ = 0;
    QTimer* more_ = nullptr;
    std::unordered_set<const entry*> gone_;
    bool gone_all_ = false;
};

class Picker : public QWidget {
    Q_OBJECT
public:
    explicit Picker(QWidget* parent = nullptr);
    ~Picker() override;

    // Where the items come from: a snapshot of the history, oldest first,
    // held by the rows and the search under way until the next refresh.
    using Source = std::function<SharedItems()>;
    void set_source(Source source) { source_ = std::move(source); }
    // The pinned items, top first: listed above the history.
    using PinsSource = std::function<entry_list()>;
    void set_pins_source(PinsSource source) { pins_source_ = std::move(source); }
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
    PinsSource pins_source_;
    bool pins_only_ = false;
    std::unique_ptr<PickSearch> search_;
    uint64_t current_ = 0;
    bool done_ = true;
    // What to select as results arrive: the first row after a new filter;
    // after a refresh the item selected before, or the row where it was.
    enum class Keep { first, item, row };
    Keep keep_ = Keep::first;
    entry_ptr wanted_;
    int wanted_row_ = 0;
    int scanned_ = 0; // rows already looked through for the wanted item
    // Enter pressed before the first result arrived.
    Pending pending_ = Pending::none;
};

} // namespace vell
