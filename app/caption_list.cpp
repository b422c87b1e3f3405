/*
 * Shows and scrolls a one-column list in which pixel positions and rows convert into each other by
 * multiplying or dividing by line_height_. The model owns the items and announces each change;
 * inserting, removing and resetting all end in lines_changed, which recomputes the scroll range
 * and repaints. The vertical scroll bar counts lines, not pixels, and hit testing, selecting and
 * painting all start from its value.
 */
#include "app/caption_list.h"

#include "app/caption_list_access.h"
#include "viewer/code_page.h"

#include <QAccessible>
#include <QEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QScrollBar>

#include <algorithm>

namespace vell {

int CaptionModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent is itself a line, and lines have no children.
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant CaptionModel::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= int(rows_.size()))
        return {};
    return caption_to_display(caption_of(*rows_[size_t(index.row())]));
}

void CaptionModel::append(const entry_ptr& item)
{
    const int row = int(rows_.size());
    beginInsertRows({}, row, row);
    rows_.push_back(item);
    endInsertRows();
}

void CaptionModel::remove(int row, int count)
{
    // Cuts the count to the lines that exist: with 5 lines, remove(3, 10) takes 2. A row at or
    // past the end leaves nothing to take, and returning before beginRemoveRows keeps the views
    // from hearing of an empty change.
    count = std::min(count, int(rows_.size()) - row);
    if (row < 0 || count <= 0)
        return;
    beginRemoveRows({}, row, row + count - 1);
    rows_.erase(size_t(row), size_t(count));
    endRemoveRows();
}

void CaptionModel::reset(SharedItems items)
{
    beginResetModel();
    rows_ = std::move(items);
    endResetModel();
}

CaptionList::CaptionList(QWidget* parent) : QAbstractItemView(parent), model_(new CaptionModel(this))
{
    install_caption_list_access();
    setModel(model_);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // These two signals share one signature, so one loop can hold both; modelReset has other
    // arguments and needs its own connect.
    for (auto changed : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(model_, changed, this, &CaptionList::lines_changed);
    connect(model_, &QAbstractItemModel::modelReset, this, &CaptionList::lines_changed);
    // Comes after model_ is set, because working out the geometry counts the model's rows.
    fit_line_height();
}

// The height is kept at 1 or more because it is the divisor wherever a pixel position becomes a
// row.
void CaptionList::fit_line_height()
{
    // A list view's line: the font's height and a pixel above and below.
    line_height_ = std::max(1, fontMetrics().height() + 2);
    lines_changed();
}

void CaptionList::changeEvent(QEvent* e)
{
    if (e->type() == QEvent::FontChange)
        fit_line_height();
    QAbstractItemView::changeEvent(e);
}

void CaptionList::lines_changed()
{
    updateGeometries();
    viewport()->update();
}

int CaptionList::lines_in_sight() const
{
    // Rounds down, so a line cut off at the bottom is not counted: a viewport of 105 pixels with
    // lines of 20 gives 5.
    return std::max(1, viewport()->height() / line_height_);
}

int CaptionList::first_shown() const
{
    return verticalScrollBar()->value();
}

int CaptionList::verticalOffset() const
{
    return first_shown() * line_height_;
}

int CaptionList::row_at(int y) const
{
    if (y < -verticalOffset())
        return -1;
    const int row = int((int64_t(y) + verticalOffset()) / line_height_);
    return row < count() ? row : -1;
}

QRect CaptionList::visualRect(const QModelIndex& index) const
{
    if (!index.isValid() || index.model() != model_)
        return {};
    // Lines scrolled out at the top get a negative y, so the rectangle is right for lines out of
    // sight as well.
    return {0, (index.row() - first_shown()) * line_height_, viewport()->width(), line_height_};
}

QModelIndex CaptionList::indexAt(const QPoint& point) const
{
    if (point.x() < 0 || point.x() >= viewport()->width())
        return {};
    const int row = row_at(point.y());
    return row < 0 ? QModelIndex() : model_->index(row);
}

void CaptionList::scrollTo(const QModelIndex& index, ScrollHint hint)
{
    if (!index.isValid())
        return;
    const int row = index.row(), first = first_shown(), shown = lines_in_sight();
    int top = first;
    // EnsureVisible moves as little as possible: with first 10 and 5 lines in sight, row 17 gives
    // top 13, which shows 13 to 17. A top outside the range needs no check here, since the scroll
    // bar clamps the value it is given.
    switch (hint) {
    case EnsureVisible:
        if (row < first)
            top = row;
        else if (row >= first + shown)
            top = row - shown + 1;
        break;
    case PositionAtTop: top = row; break;
    case PositionAtBottom: top = row - shown + 1; break;
    case PositionAtCenter: top = row - shown / 2; break;
    }
    verticalScrollBar()->setValue(top);
}

QModelIndex CaptionList::moveCursor(CursorAction action, Qt::KeyboardModifiers)
{
    const int n = count();
    if (n == 0)
        return {};
    const int row = currentRow();
    // With no current line, End goes to the last line and every other movement to the first.
    if (row < 0)
        return model_->index(action == MoveEnd ? n - 1 : 0);
    // A page is one line less than what is in sight, so one line of the old page stays visible as
    // a landmark.
    const int page = std::max(1, lines_in_sight() - 1);
    int to = row;
    switch (action) {
    case MoveUp:
    case MovePrevious: to = row - 1; break;
    case MoveDown:
    case MoveNext: to = row + 1; break;
    case MovePageUp: to = row - page; break;
    case MovePageDown: to = row + page; break;
    case MoveHome: to = 0; break;
    case MoveEnd: to = n - 1; break;
    case MoveLeft:
    case MoveRight: break;
    }
    return model_->index(std::clamp(to, 0, n - 1));
}

void CaptionList::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command)
{
    const QRect r = rect.normalized();
    const int n = count();
    const int64_t top = (int64_t(r.top()) + verticalOffset()) / line_height_;
    const int64_t bottom = (int64_t(r.bottom()) + verticalOffset()) / line_height_;
    if (n == 0 || r.bottom() < -verticalOffset() || top >= n) {
        // The empty selection is still passed on, so that a command that clears takes effect when
        // the rectangle touches no line.
        selectionModel()->select(QItemSelection(), command);
        return;
    }
    const int first = int(std::max<int64_t>(top, 0)), last = int(std::min<int64_t>(bottom, n - 1));
    selectionModel()->select(QItemSelection(model_->index(first), model_->index(last)), command);
}

QRegion CaptionList::visualRegionForSelection(const QItemSelection& selection) const
{
    // One line more than fits whole, to take in the line partly shown at the bottom: first 4 with
    // 5 in sight gives last 9.
    const int first = first_shown(), last = first + lines_in_sight();
    QRegion region;
    for (const QItemSelectionRange& range : selection) {
        const int top = std::max(range.top(), first), bottom = std::min(range.bottom(), last);
        if (range.isValid() && top <= bottom)
            region += QRect(0, (top - first) * line_height_, viewport()->width(), (bottom - top + 1) * line_height_);
    }
    return region;
}

void CaptionList::updateGeometries()
{
    const int shown = lines_in_sight();
    QScrollBar* bar = verticalScrollBar();
    bar->setSingleStep(1);
    bar->setPageStep(shown);
    // The highest position puts the last line at the bottom: 100 lines with 8 in sight scroll from
    // 0 to 92. A list that fits has the range 0 to 0.
    bar->setRange(0, std::max(0, count() - shown));
    horizontalScrollBar()->setRange(0, 0);
    QAbstractItemView::updateGeometries();
}

void CaptionList::scrollContentsBy(int, int dy)
{
    // The distance arrives in lines, as the bar counts them, so it cannot serve to shift pixels;
    // the whole viewport is repainted.
    if (dy != 0)
        viewport()->update();
}

void CaptionList::paintEvent(QPaintEvent* e)
{
    QPainter painter(viewport());
    QStyleOptionViewItem base;
    initViewItemOption(&base);
    base.showDecorationSelected = true;
    const QModelIndex current = currentIndex();
    const bool focused = hasFocus() || viewport()->hasFocus();
    const int first = first_shown();
    const QRect area = e->rect();
    const int from = first + std::max(0, area.top()) / line_height_;
    const int to = std::min(count() - 1, first + area.bottom() / line_height_);
    for (int row = from; row <= to; ++row) {
        const QModelIndex index = model_->index(row);
        // A fresh copy for each line, so that the selected and focus states of one line do not
        // carry over to the next.
        QStyleOptionViewItem option = base;
        option.rect = QRect(0, (row - first) * line_height_, viewport()->width(), line_height_);
        if (selectionModel()->isSelected(index))
            option.state |= QStyle::State_Selected;
        // Keeps the active colours even when the window is inactive, so the selection does not
        // turn pale.
        if (option.state & QStyle::State_Enabled)
            option.palette.setCurrentColorGroup(QPalette::Normal);
        if (index == current && focused)
            option.state |= QStyle::State_HasFocus;
        style()->drawPrimitive(QStyle::PE_PanelItemViewRow, &option, &painter, this);
        itemDelegateForIndex(index)->paint(&painter, option, index);
    }
}

void CaptionList::setCurrentRow(int row)
{
    selectionModel()->setCurrentIndex(model_->index(row), QItemSelectionModel::ClearAndSelect);
}

void CaptionList::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QAbstractItemView::currentChanged(current, previous);
    // The event is built only while an assistive tool is listening. Its child number is the row,
    // the same number by which the accessible interface finds a line.
    if (QAccessible::isActive() && current.isValid() && hasFocus()) {
        QAccessibleEvent event(this, QAccessible::Focus);
        event.setChild(current.row());
        QAccessible::updateAccessibility(&event);
    }
}

void CaptionList::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected)
{
    QAbstractItemView::selectionChanged(selected, deselected);
    if (QAccessible::isActive()) {
        for (auto [range, kind] :
             {std::pair{selected, QAccessible::SelectionAdd}, std::pair{deselected, QAccessible::SelectionRemove}}) {
            // A change may fill only one of the two sides. For a side with several lines, the top
            // row of its first range stands for the whole change.
            if (range.isEmpty())
                continue;
            QAccessibleEvent event(this, kind);
            event.setChild(range.first().top());
            QAccessible::updateAccessibility(&event);
        }
    }
    emit itemSelectionChanged();
}

} // namespace vell
