/*
 * Presents a CaptionList to assistive tools as a list that is also a table of one column.
 * ListAccess stands for the widget and creates a LineAccess when a line is first asked for,
 * registering it with QAccessible and remembering its id by row. Neither class stores captions or
 * selection; both read them from the view at each call. A model change drops the remembered lines,
 * since a row number may then mean another item.
 */
#include "app/caption_list_access.h"

#include "app/caption_list.h"

#include <QAccessibleWidget>
#include <QPointer>

#include <unordered_map>

namespace vell {

namespace {

// Knows its line only as a view and a row number. The QPointer turns null when the view is
// destroyed, and the row may come to lie past the end; isValid covers both, and text, rect and
// state check it before touching the view.
class LineAccess : public QAccessibleInterface, public QAccessibleTableCellInterface {
public:
    LineAccess(CaptionList* view, int row) : view_(view), row_(row) {}

    bool isValid() const override { return view_ && row_ < view_->count(); }
    // A line has no QObject behind it, which is why ListAccess has to register the interface by
    // hand to get an id for it.
    QObject* object() const override { return nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(view_.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    void setText(QAccessible::Text, const QString&) override {}
    QString text(QAccessible::Text t) const override
    {
        if (!isValid() || t != QAccessible::Name)
            return {};
        return index().data().toString();
    }
    QRect rect() const override
    {
        if (!isValid())
            return {};
        // visualRect answers in viewport coordinates, while accessibility wants the screen's, so
        // the corner is mapped through the viewport.
        const QRect r = view_->visualRect(index());
        return {view_->viewport()->mapToGlobal(r.topLeft()), r.size()};
    }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!isValid())
            return s;
        s.selectable = true;
        s.focusable = true;
        s.selected = isSelected();
        s.focused = view_->hasFocus() && view_->currentRow() == row_;
        const int top = view_->first_shown();
        s.invisible = s.offscreen = row_ < top || (row_ - top) * view_->line_height() >= view_->viewport()->height();
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType t) override
    {
        // The cast is needed because the result is a void pointer: the table cell base lies at
        // another address than the object's first base.
        return t == QAccessible::TableCellInterface ? static_cast<QAccessibleTableCellInterface*>(this) : nullptr;
    }

    bool isSelected() const override { return isValid() && view_->selectionModel()->isSelected(index()); }
    QList<QAccessibleInterface*> columnHeaderCells() const override { return {}; }
    QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return 0; }
    int rowIndex() const override { return row_; }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface* table() const override { return parent(); }

private:
    QModelIndex index() const { return view_->model()->index(row_, 0); }
    QPointer<CaptionList> view_;
    int row_;
};

// The widget's own interface. Children and table cells are the same objects: child, childAt and
// focusChild all go through cellAt, so its bounds check and its store of lines serve them all.
class ListAccess : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    explicit ListAccess(CaptionList* view) : QAccessibleWidget(view, QAccessible::List) {}
    ~ListAccess() override { forget_lines(); }

    void* interface_cast(QAccessible::InterfaceType t) override
    {
        if (t == QAccessible::TableInterface)
            return static_cast<QAccessibleTableInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }
    int childCount() const override { return rowCount(); }
    QAccessibleInterface* child(int i) const override { return cellAt(i, 0); }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        // tableCellInterface is not const, hence the const_cast. Comparing the table with this
        // object turns away lines that belong to another list.
        auto* line = child ? const_cast<QAccessibleInterface*>(child)->tableCellInterface() : nullptr;
        return line && line->table() == this ? line->rowIndex() : -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        // The reverse of a line's rect: a screen point goes to viewport coordinates before the
        // view looks for the row.
        const QModelIndex i = view()->indexAt(view()->viewport()->mapFromGlobal(QPoint(x, y)));
        return i.isValid() ? cellAt(i.row(), 0) : nullptr;
    }
    QAccessibleInterface* focusChild() const override
    {
        return view()->hasFocus() && view()->currentRow() >= 0 ? cellAt(view()->currentRow(), 0) : nullptr;
    }

    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    QAccessibleInterface* cellAt(int row, int column) const override
    {
        if (column != 0 || row < 0 || row >= rowCount())
            return nullptr;
        // A row asked for again gives the same object, so a tool can compare the interfaces it
        // holds.
        if (auto it = lines_.find(row); it != lines_.end())
            return QAccessible::accessibleInterface(it->second);
        auto* line = new LineAccess(view(), row);
        // From here QAccessible owns the line and the map keeps only its id; the line must be
        // deleted through that id, not directly.
        lines_.emplace(row, QAccessible::registerAccessibleInterface(line));
        return line;
    }
    int selectedCellCount() const override { return selectedRowCount(); }
    QList<QAccessibleInterface*> selectedCells() const override
    {
        QList<QAccessibleInterface*> out;
        for (int row : selectedRows())
            out << cellAt(row, 0);
        return out;
    }
    QString columnDescription(int) const override { return {}; }
    QString rowDescription(int) const override { return {}; }
    int selectedColumnCount() const override { return 0; }
    // Builds the list of selected rows just to count it, so the cost grows with the selection.
    int selectedRowCount() const override { return int(selectedRows().size()); }
    int columnCount() const override { return 1; }
    int rowCount() const override { return view()->count(); }
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override
    {
        QList<int> out;
        for (const QModelIndex& i : view()->selectionModel()->selectedRows())
            out << i.row();
        return out;
    }
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int row) const override
    {
        return view()->selectionModel()->isRowSelected(row, view()->rootIndex());
    }
    bool selectRow(int row) override
    {
        if (row < 0 || row >= rowCount())
            return false;
        // Replaces the selection rather than adding to it, because setCurrentRow clears before it
        // selects.
        view()->setCurrentRow(row);
        return true;
    }
    bool selectColumn(int) override { return false; }
    bool unselectRow(int row) override
    {
        // A row that is not selected reports false, so true means that the call had something to
        // deselect.
        if (!isRowSelected(row))
            return false;
        view()->selectionModel()->select(view()->model()->index(row, 0), QItemSelectionModel::Deselect);
        return true;
    }
    bool unselectColumn(int) override { return false; }
    // A line's interface knows its row: any change of the lines drops them all.
    void modelChange(QAccessibleTableModelChangeEvent*) override { forget_lines(); }

private:
    // The cast holds because the constructor accepts nothing but a CaptionList.
    CaptionList* view() const { return static_cast<CaptionList*>(widget()); }
    // Deletes each line through its id, which also frees the id in QAccessible, then empties the
    // map so that no dead id can be looked up. The destructor needs this as well, since the lines
    // would otherwise stay registered.
    void forget_lines()
    {
        for (const auto& [row, id] : lines_)
            QAccessible::deleteAccessibleInterface(id);
        lines_.clear();
    }
    // Mutable because cellAt is const in Qt's interface and yet fills the map on first use.
    mutable std::unordered_map<int, QAccessible::Id> lines_;
};

// Qt tries the factories with the object's class name and then with those of its base classes.
// Answering only to CaptionList's own name leaves other names to other factories, and a null
// result tells Qt to go on looking.
QAccessibleInterface* make_access(const QString& class_name, QObject* object)
{
    if (auto* view = qobject_cast<CaptionList*>(object);
        view && class_name == QLatin1String(CaptionList::staticMetaObject.className()))
        return new ListAccess(view);
    return nullptr;
}

} // namespace

void install_caption_list_access()
{
    // A local static is initialised once, so further calls do not add the factory to Qt's list
    // again.
    static const bool installed = (QAccessible::installFactory(make_access), true);
    (void)installed;
}

} // namespace vell
