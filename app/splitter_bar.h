#pragma once
// A vertical bar that resizes the list to its left when dragged. A list
// dragged narrower than the bar's minimum size snaps to its own minimum width.

#include <QColor>
#include <QWidget>

#include <functional>

namespace vell {

class SplitterBar : public QWidget {
    Q_OBJECT
public:
    SplitterBar(QWidget* target, int target_min_width, int width, int min_size, QWidget* parent);
    void set_color(QColor c);
    QColor color() const { return color_; }
    // The widest the target may be dragged (unset: no bound).
    void set_max_width(std::function<int()> max) { max_width_ = std::move(max); }

signals:
    void moved();

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    QWidget* target_;
    int min_size_;
    int target_min_;
    QColor color_;
    int press_x_ = 0;
    int start_width_ = 0;
    bool dragging_ = false;
    std::function<int()> max_width_;
};

} // namespace vell
