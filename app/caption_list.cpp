#include "app/caption_list.h"

#include "viewer/code_page.h"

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
    return caption_to_display(rows_[size_t(index.row())]->caption);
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
    rows_.erase(rows_.begin() + row, rows_.begin() + row + count);
    endRemoveRows();
}

void CaptionModel::reset(const entry_list& items)
{
    beginResetModel();
    rows_ = entry_list(items); // no spare room kept from a longer list
    endResetModel();
}

CaptionList::CaptionList(QWidget* parent) : QListView(parent), model_(new CaptionModel(this))
{
    setModel(model_);
}

void CaptionList::setCurrentRow(int row)
{
    selectionModel()->setCurrentIndex(model_->index(row), QItemSelectionModel::ClearAndSelect);
}

void CaptionList::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected)
{
    QListView::selectionChanged(selected, deselected);
    emit itemSelectionChanged();
}

} // namespace vell
