#pragma once
// A vertical bar that resizes the list to its left when dragged. A list
// dragged narrower than the bar's minimum size snaps to its own minimum width.

#include <QColor>
#include <QWidget>

namespace vell {

class SplitterBar : public QWidget {
    Q_OBJECT
public:
    SplitterBar(QWidget* target, int target_min_width, int width, int min_size, QWidget* parent);
    void set_color(QColor c);
    QColor color() const { return color_; }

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
};

} // namespace vell
