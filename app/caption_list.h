#pragma once
// The list boxes. A line holds only its item: the text shown is made from the
// item's UTF-8 caption when the view asks for it, which with uniform line
// heights is for the lines in sight alone. The view is a one-column table
// with lines of one fixed height: unlike a list view it lays out no line on
// its own, so a line added or removed costs the same at any length.

#include "core/entry.h"
#include "core/shared_items.h"

#include <QAbstractListModel>
#include <QTableView>

namespace vell {

class CaptionModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    void append(const entry_ptr& item);
    void remove(int row, int count = 1);
    void reset(SharedItems items);
    // The lines' items, oldest first: a copy is a snapshot taken at once.
    const SharedItems& items() const { return rows_; }

private:
    SharedItems rows_;
};

class CaptionList : public QTableView {
    Q_OBJECT
public:
    explicit CaptionList(QWidget* parent = nullptr);

    int count() const { return model_->rowCount(); }
    int currentRow() const { return currentIndex().row(); }
    // Makes row the current and only selected line; -1 selects none.
    void setCurrentRow(int row);
    CaptionModel* captions() const { return model_; }

    // Typed letters never move the selection: the lists' keys are commands,
    // and a jump to the item starting with a typed letter would make Enter
    // take it.
    void keyboardSearch(const QString&) override {}

signals:
    // The selection changed. Unlike the selection model's own signal, a
    // QSignalBlocker on the view silences it, and the view has repainted by
    // the time it comes.
    void itemSelectionChanged();

protected:
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;
    // Home and End go to the first and the last line, as in a list.
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    void changeEvent(QEvent* e) override;

private:
    void fit_line_height();
    CaptionModel* model_;
};

} // namespace vell
