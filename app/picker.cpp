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

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        return {200, option.fontMetrics.height() * 2 + 6};
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem o = option;
        initStyleOption(&o, index);
        o.text.clear();
        QApplication::style()->drawControl(QStyle::CE_ItemViewItem, &o, p, o.widget);

        const bool selected = option.state & QStyle::State_Selected;
        const QPalette& pal = option.palette;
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
        small.setPointSizeF(std::max(6.0, small.pointSizeF() * 0.85));
        p->setFont(small);
        const QFontMetrics sm(small);
        const QString info = index.data(PickModel::TagsRole).toString() + "  " +
                             index.data(PickModel::TimeRole).toString();
        p->setPen(pal.color(selected ? QPalette::HighlightedText : QPalette::PlaceholderText));
        p->drawText(second, Qt::AlignLeft | Qt::AlignVCenter, info);
        const int pinned = index.data(PickModel::PinnedRole).toInt();
        if (pinned)
            paint_pinned(p, option, pinned, second, sm);
        const QString ex = index.data(PickModel::ExcerptRole).toString();
        if (!ex.isEmpty()) {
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

int PickModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(rows_.size() + all_.size());
}

const std::weak_ptr<const entry>& PickModel::weak_at(int row) const
{
    return all_.empty() ? rows_[size_t(row)].item : all_[size_t(row)];
}

QVariant PickModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const entry_ptr e = weak_at(index.row()).lock();
    if (!e)
        return {};
    switch (role) {
    case Qt::DisplayRole: return caption_to_display(e->caption);
    case TimeRole: return QString::fromStdString(time_text(e->time));
    case TagsRole: return tags_of(*e);
    case ExcerptRole: return all_.empty() ? rows_[size_t(index.row())].excerpt : QString();
    case PinnedRole:
        if (index.row() >= pinned_rows_)
            return 0;
        return in_section | (index.row() == 0 ? first_pin : 0) | (index.row() + 1 == pinned_rows_ ? last_pin : 0);
    default: return {};
    }
}

void PickModel::clear()
{
    beginResetModel();
    rows_.clear();
    pinned_rows_ = 0;
    std::vector<std::weak_ptr<const entry>>().swap(all_);
    endResetModel();
}

void PickModel::show_all(const std::vector<entry_ptr>& items)
{
    beginResetModel();
    rows_.clear();
    all_.clear();
    all_.reserve(items.size());
    pinned_rows_ = 0;
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
        if (!*it)
            continue;
        // The pinned items come first: the section ends at the first other row.
        if (int(all_.size()) == pinned_rows_ && pin_set_.contains(it->get()))
            ++pinned_rows_;
        all_.emplace_back(*it);
    }
    endResetModel();
}

void PickModel::set_pins(std::vector<entry_ptr> pins)
{
    pins_ = std::move(pins);
    pin_set_.clear();
    for (const entry_ptr& p : pins_)
        pin_set_.insert(p.get());
}

bool PickModel::is_pin(int row) const
{
    return row >= 0 && row < pinned_rows_;
}

void PickModel::append(std::vector<PickRow> rows)
{
    if (rows.empty())
        return;
    if (!all_.empty()) {
        // Rows of a filter after the whole history: the whole goes first.
        beginResetModel();
        std::vector<std::weak_ptr<const entry>>().swap(all_);
        pinned_rows_ = 0;
        endResetModel();
    }
    beginInsertRows({}, int(rows_.size()), int(rows_.size() + rows.size()) - 1);
    rows_.reserve(rows_.size() + rows.size());
    for (PickRow& r : rows) {
        // The pinned items arrive first: the section ends at the first other row.
        if (int(rows_.size()) == pinned_rows_ && pin_set_.contains(r.item.get()))
            ++pinned_rows_;
        rows_.push_back({r.item, QString::fromUtf16(r.excerpt.data(), qsizetype(r.excerpt.size()))});
    }
    endInsertRows();
}

entry_ptr PickModel::item(int row) const
{
    return row >= 0 && row < rowCount() ? weak_at(row).lock() : nullptr;
}

int PickModel::row_of(const std::weak_ptr<const entry>& item) const
{
    // Compared by the shared owner, which no other item can reuse while
    // a weak reference to it is held.
    if (item.expired())
        return -1;
    for (int i = 0, n = rowCount(); i < n; ++i) {
        const auto& r = weak_at(i);
        if (!r.owner_before(item) && !item.owner_before(r))
            return int(i);
    }
    return -1;
}

// A top-level the compositor gives the keyboard to. A popup would not do: on
// XWayland it is override-redirect and never focused, and on Wayland it needs
// a focused parent, which the compositor refuses once the user works elsewhere.
Picker::Picker(QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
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

    connect(filter_, &QLineEdit::textChanged, this, [this] {
        keep_ = Keep::first;
        run_filter();
    });
    connect(list_, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& i) {
        select_row(i.row());
        act(Pending::take);
    });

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
    const QRect area = screen ? screen->availableGeometry() : QRect(pos, size());
    const int x = std::max(area.left(), std::min(pos.x(), area.right() + 1 - width()));
    const int y = std::max(area.top(), std::min(pos.y(), area.bottom() + 1 - height()));
    move(x, y);
}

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

void Picker::run_filter()
{
    model_->clear();
    std::vector<entry_ptr> items = source_ && !pins_only_ ? source_() : std::vector<entry_ptr>{};
    std::vector<entry_ptr> pins = pins_source_ ? pins_source_() : std::vector<entry_ptr>{};
    // Searched as the newest items, so they come first, top pin first.
    items.insert(items.end(), pins.rbegin(), pins.rend());
    model_->set_pins(std::move(pins));
    const QString text = filter_->text();
    if (text.trimmed().isEmpty()) {
        ++current_;
        search_->cancel();
        done_ = false;
        model_->show_all(items);
        on_batch(current_, {}, true);
        return;
    }
    done_ = false;
    current_ = search_->start(std::move(items),
                              std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()),
                                                  size_t(text.size())));
}

void Picker::on_batch(uint64_t id, std::vector<PickRow> rows, bool done)
{
    if (id != current_)
        return;
    model_->append(std::move(rows));
    if (done)
        done_ = true;
    const int count = model_->rowCount();
    if (!list_->currentIndex().isValid() && count > 0) {
        int row = -1;
        switch (keep_) {
        case Keep::first: row = 0; break;
        case Keep::item:
            row = model_->row_of(wanted_);
            if (row < 0 && done_)
                row = std::min(wanted_row_, count - 1);
            break;
        case Keep::row:
            if (done_ || count > wanted_row_)
                row = std::min(wanted_row_, count - 1);
            break;
        }
        if (row >= 0)
            select_row(row);
    }
    if (done_)
        keep_ = Keep::first;
    if (pending_ != Pending::none && (list_->currentIndex().isValid() || done_)) {
        const Pending what = pending_;
        pending_ = Pending::none;
        act(what);
    }
}

void Picker::select_row(int row)
{
    const QModelIndex i = model_->index(row);
    list_->setCurrentIndex(i);
    list_->scrollTo(i);
}

bool Picker::selected_is_pin() const
{
    const QModelIndex i = list_->currentIndex();
    return i.isValid() && model_->is_pin(i.row());
}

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
    default:
        return false;
    }
}

entry_ptr Picker::selected_item() const
{
    const QModelIndex i = list_->currentIndex();
    return i.isValid() ? model_->item(i.row()) : nullptr;
}

void Picker::act(Pending what)
{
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
        QKeyEvent copy(QEvent::KeyPress, ke->key(), ends ? Qt::ControlModifier : Qt::NoModifier);
        QApplication::sendEvent(list_, &copy);
        return true;
    }
    case Qt::Key_Return:
    case Qt::Key_Enter:
        act(ke->modifiers() & Qt::ShiftModifier ? Pending::plain : Pending::take);
        return true;
    case Qt::Key_Insert:
        if (entry_ptr item = selected_item())
            emit add_to_paste_list(item);
        return true;
    case Qt::Key_Delete:
        if (entry_ptr item = selected_item())
            emit remove(item);
        return true;
    case Qt::Key_Escape:
        hide();
        return true;
    default:
        return false;
    }
}

void Picker::hideEvent(QHideEvent* e)
{
    QWidget::hideEvent(e);
    search_->cancel();
    ++current_;
    pending_ = Pending::none;
    model_->clear();
    model_->set_pins({});
    pins_only_ = false;
}

} // namespace vell
