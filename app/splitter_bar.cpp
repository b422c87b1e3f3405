/*
 * Resizes the target widget from left-button drags: the press records the starting point and
 * width, each move sets a new fixed width from them, and the release emits moved() once.
 */
#include "app/splitter_bar.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace vell {

SplitterBar::SplitterBar(QWidget* target, int target_min_width, int width, int min_size, QWidget* parent)
    : QWidget(parent), target_(target), min_size_(min_size), target_min_(target_min_width)
{
    setFixedWidth(width);
    setCursor(Qt::SplitHCursor);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void SplitterBar::set_color(QColor c)
{
    color_ = c;
    update();
}

void SplitterBar::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), color_);
}

void SplitterBar::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    dragging_ = true;
    // Screen coordinates, as the bar itself can shift while the target's width changes.
    press_x_ = int(e->globalPosition().x());
    start_width_ = target_->width();
}

void SplitterBar::mouseMoveEvent(QMouseEvent* e)
{
    if (!dragging_)
        return;
    int w = start_width_ + int(e->globalPosition().x()) - press_x_;
    if (max_width_)
        w = std::min(w, max_width_());
    // Checked after the upper bound, so the snap wins. With min_size_ 50 and target_min_ 10, a 200
    // wide target dragged 160 to the left comes to 40 and snaps to 10.
    if (w < min_size_)
        w = target_min_;
    target_->setFixedWidth(w);
}

void SplitterBar::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton || !dragging_)
        return;
    dragging_ = false;
    emit moved();
}

} // namespace vell
