#include "app/caption_list.h"

#include "viewer/code_page.h"

#include <QEvent>
#include <QHeaderView>

#include <algorithm>

namespace vell {

int CaptionModel::rowCount(const QModelIndex& parent) const
{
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

CaptionList::CaptionList(QWidget* parent) : QTableView(parent), model_(new CaptionModel(this))
{
    setModel(model_);
    horizontalHeader()->hide();
    horizontalHeader()->setStretchLastSection(true);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setMinimumSectionSize(1);
    setShowGrid(false);
    setWordWrap(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setCornerButtonEnabled(false);
    fit_line_height();
}

void CaptionList::fit_line_height()
{
    // A list view's line: the font's height and a pixel above and below.
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 2);
}

void CaptionList::changeEvent(QEvent* e)
{
    QTableView::changeEvent(e);
    if (e->type() == QEvent::FontChange)
        fit_line_height();
}

QModelIndex CaptionList::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers)
{
    if (action == MoveHome || action == MoveEnd)
        modifiers |= Qt::ControlModifier;
    return QTableView::moveCursor(action, modifiers);
}

void CaptionList::setCurrentRow(int row)
{
    selectionModel()->setCurrentIndex(model_->index(row), QItemSelectionModel::ClearAndSelect);
}

void CaptionList::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected)
{
    QTableView::selectionChanged(selected, deselected);
    emit itemSelectionChanged();
}

} // namespace vell
