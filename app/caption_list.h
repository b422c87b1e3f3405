#pragma once
// The list boxes. A line holds only its item: the text shown is made from the
// item's UTF-8 caption when the view asks for it, for the lines in sight
// alone. The view is its own: every line has one height from the font, so a
// line's place is its row times that height, and nothing is kept per line.
// (A table view's header keeps an entry per line and recounts them all after
// a change: 120 ms for a million lines put in at once.)

#include "core/entry.h"
#include "core/shared_items.h"

#include <QAbstractItemView>
#include <QAbstractListModel>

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

class CaptionList : public QAbstractItemView {
    Q_OBJECT
public:
    explicit CaptionList(QWidget* parent = nullptr);

    int count() const { return model_->rowCount(); }
    int currentRow() const { return currentIndex().row(); }
    // Makes row the current and only selected line; -1 selects none.
    void setCurrentRow(int row);
    CaptionModel* captions() const { return model_; }
    int line_height() const { return line_height_; }
    // The first line in sight (the scroll bar counts lines).
    int first_shown() const;

    // Typed letters never move the selection: the lists' keys are commands,
    // and a jump to the item starting with a typed letter would make Enter
    // take it.
    void keyboardSearch(const QString&) override {}

    QRect visualRect(const QModelIndex& index) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint& point) const override;

signals:
    // The selection changed. Unlike the selection model's own signal, a
    // QSignalBlocker on the view silences it, and the view has repainted by
    // the time it comes.
    void itemSelectionChanged();

protected:
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    // Home and End go to the first and the last line.
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override { return 0; }
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex&) const override { return false; }
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;
    void paintEvent(QPaintEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void lines_changed();
    // Lines wholly in sight; at least one.
    int lines_in_sight() const;
    int row_at(int y) const;
    void fit_line_height();
    CaptionModel* model_;
    int line_height_ = 1;
};

} // namespace vell
