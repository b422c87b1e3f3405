// Over 500 lines: the picker's model and its window share the snapshot and the
// batch protocol with the search worker; they are kept side by side so the
// rows and the selection are read in one place.
#include "app/picker.h"

#include "app/widget_list_box.h"
#include "viewer/code_page.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QHeaderView>
#include <QTableView>
#include <QPainter>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace vell {

namespace {

// Joins the names of the formats the entry has, in a fixed order: text and RTF give "TXT RTF", and
// an entry with none of the three gives an empty string.
QString tags_of(const entry& e)
{
    QStringList t;
    if (e.txt_ok)
        t << "TXT";
    if (e.htm_ok)
        t << "HTM";
    if (e.rtf_ok)
        t << "RTF";
    return t.join(' ');
}

// Two lines a row, the same height for all, so a long list lays out at once:
// the caption; then the formats, the time and, when the hit lies beyond the
// caption, an excerpt around it.
class PickDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Two lines of text plus 6 pixels, so a font 16 pixels high gives 38. The constructor of
    // Picker gives the table's fixed row height by the same formula; change both together, or
    // paint will not fit its row.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        return {200, option.fontMetrics.height() * 2 + 6};
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem o = option;
        initStyleOption(&o, index);
        // With the text emptied, the style draws just the background and the selection; the
        // caption and the details are painted by hand on top. Left in, the caption would be drawn
        // twice.
        o.text.clear();
        QApplication::style()->drawControl(QStyle::CE_ItemViewItem, &o, p, o.widget);

        const bool selected = option.state & QStyle::State_Selected;
        const QPalette& pal = option.palette;
        // The 6 spare pixels are split here: 2 above, 2 between the lines and 2 below. At a line
        // height of 16 the first line covers 2 to 18 and the second 20 to 36 of the 38.
        const QRect r = option.rect.adjusted(4, 2, -4, -2);
        const int line = option.fontMetrics.height();
        const QRect first(r.left(), r.top(), r.width(), line);
        const QRect second(r.left(), r.top() + line + 2, r.width(), line);

        p->save();
        p->setPen(pal.color(selected ? QPalette::HighlightedText : QPalette::Text));
        const QString caption = index.data(Qt::DisplayRole).toString();
        p->drawText(first, Qt::AlignLeft | Qt::AlignVCenter,
                    option.fontMetrics.elidedText(caption, Qt::ElideRight, first.width()));

        QFont small = option.font;
        // The second line is 15% smaller but at least 6 points: 10 becomes 8.5. The floor also
        // covers a font sized in pixels, for which Qt reports a point size of -1.
        small.setPointSizeF(std::max(6.0, small.pointSizeF() * 0.85));
        p->setFont(small);
        const QFontMetrics sm(small);
        const QString info =
            index.data(PickModel::TagsRole).toString() + "  " + index.data(PickModel::TimeRole).toString();
        p->setPen(pal.color(selected ? QPalette::HighlightedText : QPalette::PlaceholderText));
        p->drawText(second, Qt::AlignLeft | Qt::AlignVCenter, info);
        const int pinned = index.data(PickModel::PinnedRole).toInt();
        if (pinned)
            paint_pinned(p, option, pinned, second, sm);
        const QString ex = index.data(PickModel::ExcerptRole).toString();
        if (!ex.isEmpty()) {
            // Measured in the small font that drew the info, so the excerpt begins 16 pixels after
            // it and is cut to what is left of the row.
            const int x = sm.horizontalAdvance(info) + 16;
            const QRect rest = second.adjusted(x, 0, 0, 0);
            p->setPen(pal.color(selected ? QPalette::HighlightedText : QPalette::Text));
            p->drawText(rest, Qt::AlignLeft | Qt::AlignVCenter, sm.elidedText(ex, Qt::ElideRight, rest.width()));
        }
        p->restore();
    }

private:
    // The pinned section: its name on its first row, a thin line under its last.
    static void paint_pinned(QPainter* p, const QStyleOptionViewItem& option, int pinned, const QRect& second,
                             const QFontMetrics& sm)
    {
        // The two bits are tested apart, not as alternatives, since a lone pinned item is both the
        // first and the last row of its section and gets the name and the line.
        if (pinned & PickModel::first_pin) {
            p->save();
            p->setPen(option.palette.color(QPalette::PlaceholderText));
            p->drawText(second.adjusted(0, 0, -sm.horizontalAdvance(' '), 0), Qt::AlignRight | Qt::AlignVCenter,
                        QStringLiteral("Pinned"));
            p->restore();
        }
        if (pinned & PickModel::last_pin) {
            p->save();
            p->setPen(option.palette.color(QPalette::Mid));
            p->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
            p->restore();
        }
    }
};

} // namespace

namespace {
// Rows shown at once, then a slice more each turn of the event loop: enough
// for any screen, and few enough that no slice stalls typing.
constexpr int first_rows = 2000;
// With 120000 rows known at once, the view grows to 2000, then 52000, 102000 and 120000.
constexpr int slice_rows = 50000;
} // namespace

// With an interval of 0 the timer fires each time the event loop has dealt with what was waiting,
// so keys and painting get their turn between slices. It runs only while some known rows are not
// shown yet; grow starts and stops it.
PickModel::PickModel(QObject* parent) : QAbstractListModel(parent), more_(new QTimer(this))
{
    more_->setInterval(0);
    connect(more_, &QTimer::timeout, this, &PickModel::grow_step);
}

// Tells the view of the shown rows only; total gives all the known ones. The two differ while the
// timer is still adding slices, so code that needs the full count must not ask here.
int PickModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : shown_;
}

int PickModel::total() const
{
    return all_ ? int(items_.size()) : int(rows_.size());
}

// Turns a row into a position in items_. Without a filter no table is kept: the items run oldest
// first, so with 5 of them row 0 is position 4 and row 4 is position 0. There is no range check;
// live_at makes it for its callers.
size_t PickModel::pos_at(int row) const
{
    return all_ ? items_.size() - 1 - size_t(row) : rows_[size_t(row)];
}

// The gate for reading a row: null when it is out of range, not shown yet or its item was
// forgotten. A forgotten row still counts, so the rows below it keep their numbers until the next
// refresh.
const entry* PickModel::live_at(int row) const
{
    if (row < 0 || row >= shown_ || gone_all_)
        return nullptr;
    const entry* e = items_[pos_at(row)].get();
    return gone_.contains(e) ? nullptr : e;
}

QVariant PickModel::data(const QModelIndex& index, int role) const
{
    const entry* e = index.isValid() ? live_at(index.row()) : nullptr;
    if (!e)
        return {};
    switch (role) {
    case Qt::DisplayRole: return caption_to_display(caption_of(*e));
    case TimeRole: return QString::fromStdString(time_text(e->time));
    case TagsRole: return tags_of(*e);
    case ExcerptRole: {
        // Only rows that have an excerpt are in the list, sorted by row. With excerpts for rows 3
        // and 8, a search for row 5 lands on 8, and the comparison after it turns that into an
        // empty string.
        auto it = std::lower_bound(excerpts_.begin(), excerpts_.end(), index.row(),
                                   [](const auto& x, int row) { return x.first < row; });
        return it != excerpts_.end() && it->first == index.row() ? it->second : QString();
    }
    case PinnedRole:
        if (index.row() >= pinned_rows_)
            return 0;
        // Of three pinned rows the first gives 3, the middle one 1 and the last 5; a single pinned
        // row gives 7.
        return in_section | (index.row() == 0 ? first_pin : 0) | (index.row() + 1 == pinned_rows_ ? last_pin : 0);
    default: return {};
    }
}

// Drops the snapshot and everything counted from it, since rows, excerpts and forgotten items mean
// nothing against another one. The reset also makes the view lose its current index, which
// on_batch relies on to choose a row again.
void PickModel::clear()
{
    more_->stop();
    beginResetModel();
    items_.clear();
    pins_ = 0;
    all_ = false;
    // Swapping with an empty vector gives the memory back; clear alone would keep the capacity of
    // a search with very many matches.
    std::vector<uint32_t>().swap(rows_);
    excerpts_.clear();
    pinned_rows_ = 0;
    shown_ = 0;
    gone_.clear();
    gone_all_ = false;
    endResetModel();
}

// The rows follow from the positions alone, so rows_ stays empty and no search is needed. The
// count of pins is cut to the number of items, which keeps the subtraction in append from going
// below zero.
void PickModel::show_all(SharedItems items, size_t pins)
{
    clear();
    items_ = std::move(items);
    pins_ = std::min(pins, items_.size());
    all_ = true;
    pinned_rows_ = int(pins_);
    grow(first_rows);
}

void PickModel::show_matches(SharedItems items, size_t pins)
{
    clear();
    items_ = std::move(items);
    pins_ = std::min(pins, items_.size());
}

void PickModel::append(std::vector<PickRow> rows)
{
    // Once show_all has run, the rows are complete and appended ones would not be counted, so they
    // are ignored.
    if (rows.empty() || all_)
        return;
    // With 10 items of which 2 are pinned, positions 8 and 9 are the pins. Matches at 9, 8 and 4
    // make a section of 2 rows: at the third the position is below 8, and from then on rows_ is
    // longer than the section, so it cannot grow again.
    const size_t pin_from = items_.size() - pins_;
    for (PickRow& r : rows) {
        // The pinned items arrive first: the section ends at the first other row.
        if (int(rows_.size()) == pinned_rows_ && r.pos >= pin_from)
            ++pinned_rows_;
        // The size of rows_ is the number of the row about to be added, so this has to come before
        // the push_back. It also keeps the excerpts rising by row, as the binary search in data
        // needs.
        if (!r.excerpt.empty())
            excerpts_.emplace_back(int(rows_.size()),
                                   QString::fromUtf16(r.excerpt.data(), qsizetype(r.excerpt.size())));
        rows_.push_back(uint32_t(r.pos));
    }
    // Until 2000 rows are visible, small batches are shown as they come; after that each batch
    // shows at most one slice more and the timer brings the rest.
    grow(shown_ < first_rows ? first_rows : shown_ + slice_rows);
}

// Shows rows up to the given count, limited to the known ones, and never takes any away. shown_
// must change between the begin and end calls, as Qt's model rules ask; the last row given there
// is inclusive, hence to - 1.
void PickModel::grow(int upto)
{
    const int to = std::min(upto, total());
    if (to > shown_) {
        beginInsertRows({}, shown_, to - 1);
        shown_ = to;
        endInsertRows();
    }
    if (shown_ < total())
        more_->start();
    else
        more_->stop();
}

void PickModel::grow_step()
{
    grow(shown_ + slice_rows);
}

void PickModel::show_up_to(int row)
{
    if (row >= shown_)
        grow(row + 1);
}

bool PickModel::is_pin(int row) const
{
    return row >= 0 && row < pinned_rows_;
}

entry_ptr PickModel::item(int row) const
{
    return live_at(row) ? items_[pos_at(row)] : nullptr;
}

// Looks through all known rows, including those not shown yet, and does not ask whether the item
// was forgotten. The row may thus lie beyond rowCount; select_row shows it before use.
int PickModel::row_of(const entry* item, int from) const
{
    if (!item)
        return -1;
    if (all_) {
        int row = -1, at = 0;
        items_.newest_first([&](const entry_ptr& e) {
            if (at >= from && e.get() == item) {
                row = at;
                return false;
            }
            ++at;
            return true;
        });
        return row;
    }
    for (int r = std::max(from, 0); r < int(rows_.size()); ++r)
        if (items_[rows_[size_t(r)]].get() == item)
            return r;
    return -1;
}

// A top-level the compositor gives the keyboard to. A popup would not do: on
// XWayland it is override-redirect and never focused, and on Wayland it needs
// a focused parent, which the compositor refuses once the user works elsewhere.
Picker::Picker(QWidget* parent) : QWidget(parent, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName("picker");
    setAttribute(Qt::WA_DeleteOnClose, false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(3, 3, 3, 3);
    layout->setSpacing(3);
    filter_ = new QLineEdit(this);
    filter_->setObjectName("e_filter");
    filter_->setPlaceholderText("Type to filter");
    filter_->setClearButtonEnabled(false);
    // A one-column table of fixed-height rows: unlike a list view it lays
    // out no row on its own, so a long history opens as fast as a short one.
    list_ = new QTableView(this);
    list_->setObjectName("picklist");
    // The keyboard stays with the filter line; eventFilter passes on the keys that move the
    // selection.
    list_->setFocusPolicy(Qt::NoFocus);
    list_->horizontalHeader()->hide();
    list_->horizontalHeader()->setStretchLastSection(true);
    list_->verticalHeader()->hide();
    list_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    list_->verticalHeader()->setDefaultSectionSize(list_->fontMetrics().height() * 2 + 6);
    list_->setShowGrid(false);
    list_->setWordWrap(false);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    model_ = new PickModel(this);
    list_->setModel(model_);
    list_->setItemDelegate(new PickDelegate(list_));
    layout->addWidget(filter_);
    layout->addWidget(list_);
    resize(560, 420);
    filter_->installEventFilter(this);

    // New text starts over at the first row, even when a refresh was still looking for the item
    // selected before.
    connect(filter_, &QLineEdit::textChanged, this, [this] {
        keep_ = Keep::first;
        run_filter();
    });
    connect(list_, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& i) {
        select_row(i.row());
        act(Pending::take);
    });

    // The worker's callback touches neither the model nor the widgets: it queues the batch, and
    // on_batch runs in the GUI thread's event loop. The id travels along, because by then another
    // search may have begun.
    search_ = std::make_unique<PickSearch>([this](uint64_t id, std::vector<PickRow> rows, bool done) {
        // Rows carry shared items into the GUI thread; the picker keeps them weakly.
        QMetaObject::invokeMethod(
            this, [this, id, rows = std::move(rows), done]() mutable { on_batch(id, std::move(rows), done); },
            Qt::QueuedConnection);
    });
}

Picker::~Picker()
{
    search_.reset(); // joins the worker before the widgets go
}

void Picker::open(const QPoint* pos)
{
    keep_ = Keep::first;
    pending_ = Pending::none;
    {
        // Clearing a filled line would start a search through textChanged, and clearing an empty
        // one would start none. With the signal blocked, the call below runs exactly once in both
        // cases.
        QSignalBlocker block(filter_);
        filter_->clear();
    }
    run_filter();
    if (pos) {
        place(*pos);
    } else if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - rect().center());
    }
    show();
    raise();
    activateWindow();
    filter_->setFocus(Qt::PopupFocusReason);
}

void Picker::changeEvent(QEvent* e)
{
    QWidget::changeEvent(e);
    // Another window took the keyboard: the picker has nothing left to do.
    if (e->type() == QEvent::ActivationChange && isVisible() && !isActiveWindow())
        hide();
}

void Picker::place(QPoint pos)
{
    QScreen* screen = QGuiApplication::screenAt(pos);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    // Without any screen the area is the window's own size at pos, so the limits below leave the
    // position as it was.
    const QRect area = screen ? screen->availableGeometry() : QRect(pos, size());
    // right() is the last pixel inside, hence the + 1: on a screen from 0 to 1919, a window 560
    // wide asked for at 1800 goes to 1360. The left and top limits are applied last, so a window
    // larger than the screen keeps its upper left corner visible.
    const int x = std::max(area.left(), std::min(pos.x(), area.right() + 1 - width()));
    const int y = std::max(area.top(), std::min(pos.y(), area.bottom() + 1 - height()));
    move(x, y);
}

// A hidden picker holds no rows and reads its sources anew in open. The current row and item are
// noted before run_filter, whose model reset loses them; a row whose item was forgotten can only
// be kept by its number.
void Picker::refresh()
{
    if (!isVisible())
        return;
    keep_ = Keep::first;
    if (const QModelIndex cur = list_->currentIndex(); cur.isValid()) {
        wanted_row_ = cur.row();
        const entry_ptr e = model_->item(cur.row());
        keep_ = e ? Keep::item : Keep::row;
        wanted_ = e;
    }
    run_filter();
}

// Takes a fresh snapshot and either shows it whole or hands it to the worker. Pins A, B, C, top
// first, are pushed as C, B, A, so A has the highest position and becomes row 0.
void Picker::run_filter()
{
    SharedItems items = source_ && !pins_only_ ? source_() : SharedItems{};
    const entry_list pins = pins_source_ ? pins_source_() : entry_list{};
    // Searched as the newest items, so they come first, top pin first.
    for (auto it = pins.rbegin(); it != pins.rend(); ++it)
        items.push_back(*it);
    scanned_ = 0;
    const QString text = filter_->text();
    // A filter of blanks alone counts as empty; any other text is searched untrimmed. The new
    // number for current_ turns away batches of the old search that are already queued, which
    // cancel cannot call back.
    if (text.trimmed().isEmpty()) {
        ++current_;
        search_->cancel();
        done_ = false;
        model_->show_all(std::move(items), pins.size());
        // No rows are passed, as show_all has them already; the call is there to select a row and
        // finish a waiting Enter just as after a search.
        on_batch(current_, {}, true);
        return;
    }
    done_ = false;
    model_->show_matches(items, pins.size());
    // The model and the search get the same snapshot, so the positions found fit the model's
    // items. Even if the worker finds something before start returns, its batch waits in the event
    // loop until current_ holds the new id.
    current_ = search_->start(
        std::move(items), std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size())));
}

void Picker::on_batch(uint64_t id, std::vector<PickRow> rows, bool done)
{
    if (id != current_)
        return;
    model_->append(std::move(rows));
    if (done)
        done_ = true;
    const int count = model_->total();
    // A row is chosen only while there is none, so later batches leave alone what was selected
    // meanwhile. Known rows count here, not just shown ones.
    if (!list_->currentIndex().isValid() && count > 0) {
        int row = -1;
        switch (keep_) {
        case Keep::first: row = 0; break;
        case Keep::item: {
            // Each batch is searched only from where the last one ended: after 300 rows, the next
            // look starts at row 300. Its old row number is used only when the search is over
            // without the item, cut to the last row: row 7 of 5 becomes 4.
            row = model_->row_of(wanted_.get(), scanned_);
            scanned_ = count;
            if (row < 0 && done_)
                row = std::min(wanted_row_, count - 1);
            break;
        }
        // The number alone is enough here, so the row is selected as soon as it exists: row 7 once
        // 8 rows are known.
        case Keep::row:
            if (done_ || count > wanted_row_)
                row = std::min(wanted_row_, count - 1);
            break;
        }
        if (row >= 0)
            select_row(row);
    }
    if (done_) {
        keep_ = Keep::first;
        wanted_.reset();
    }
    // An Enter typed early is carried out once a row is selected, or dropped when the search ends
    // with nothing. It is cleared first, since act may store it again.
    if (pending_ != Pending::none && (list_->currentIndex().isValid() || done_)) {
        const Pending what = pending_;
        pending_ = Pending::none;
        act(what);
    }
}

// The model gives a valid index only for a shown row, so the rows up to it have to be shown first.
void Picker::select_row(int row)
{
    model_->show_up_to(row);
    const QModelIndex i = model_->index(row);
    list_->setCurrentIndex(i);
    list_->scrollTo(i);
}

bool Picker::selected_is_pin() const
{
    const QModelIndex i = list_->currentIndex();
    return i.isValid() && model_->is_pin(i.row());
}

// True means the key is used up. False lets eventFilter go on: a plain P is typed into the filter,
// plain arrows move the list, and Delete on a history row removes that item.
bool Picker::pin_key(QKeyEvent* ke)
{
    const bool ctrl = ke->modifiers() & Qt::ControlModifier;
    const entry_ptr item = selected_item();
    switch (ke->key()) {
    case Qt::Key_P:
        if (!ctrl)
            return false;
        if (item)
            emit toggle_pin(item, selected_is_pin());
        return true;
    case Qt::Key_Up:
    case Qt::Key_Down:
        if (!ctrl)
            return false;
        if (item && selected_is_pin())
            emit move_pin(item, ke->key() == Qt::Key_Up ? -1 : 1);
        return true;
    case Qt::Key_Delete:
        // Unpins only: the history keeps its own copy.
        if (!item || !selected_is_pin())
            return false;
        emit toggle_pin(item, true);
        return true;
    default: return false;
    }
}

entry_ptr Picker::selected_item() const
{
    const QModelIndex i = list_->currentIndex();
    return i.isValid() ? model_->item(i.row()) : nullptr;
}

void Picker::act(Pending what)
{
    // Fetched before hide, because hideEvent empties the model and the selection with it.
    entry_ptr item = selected_item();
    if (!item) {
        // Typed ahead of the results: act on the first one when it comes.
        if (!done_)
            pending_ = what;
        return;
    }
    hide();
    emit take(item, what == Pending::plain);
}

bool Picker::eventFilter(QObject* watched, QEvent* e)
{
    if (watched != filter_ || e->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, e);
    auto* ke = static_cast<QKeyEvent*>(e);
    // Comes before the other keys, so that Ctrl+Up moves a pin and not the selection, and Delete
    // on a pin does not go on to remove.
    if (pin_key(ke))
        return true;
    switch (ke->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End: {
        // The list moves as it would with the focus; the line keeps it.
        // Home and End go to the first and last row (in a table, with Ctrl).
        const bool ends = ke->key() == Qt::Key_Home || ke->key() == Qt::Key_End;
        // A new event rather than the original, so modifiers held by the user do not change how
        // the table moves. sendEvent returns after delivery, so a local object will do.
        QKeyEvent copy(QEvent::KeyPress, ke->key(), ends ? Qt::ControlModifier : Qt::NoModifier);
        QApplication::sendEvent(list_, &copy);
        return true;
    }
    case Qt::Key_Return:
    case Qt::Key_Enter: act(ke->modifiers() & Qt::ShiftModifier ? Pending::plain : Pending::take); return true;
    case Qt::Key_Insert:
        if (entry_ptr item = selected_item())
            emit add_to_paste_list(item);
        return true;
    case Qt::Key_Delete:
        if (entry_ptr item = selected_item())
            emit remove(item);
        return true;
    case Qt::Key_Escape: hide(); return true;
    default: return false;
    }
}

// Every way of closing ends here. Cancelling stops the search, the new number for current_ refuses
// batches still queued, and clearing the model lets go of its snapshot. The pins-only mode ends
// too, so it has to be set again before each opening.
void Picker::hideEvent(QHideEvent* e)
{
    QWidget::hideEvent(e);
    search_->cancel();
    ++current_;
    pending_ = Pending::none;
    model_->clear();
    pins_only_ = false;
}

} // namespace vell
