#pragma once
// The longest gap between the ticks of a 10 ms timer: how long the event
// loop was kept from running while an owner stalled or flooded.

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>

namespace vell::test {

class LoopWatch {
public:
    LoopWatch()
    {
        clock_.start();
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] { longest_ = std::max(longest_, clock_.restart()); });
        timer_.start();
    }
    qint64 longest() { return std::max(longest_, clock_.elapsed()); }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 longest_ = 0;
};

// Far above a 10 ms tick, far below the two seconds an owner may take: it
// catches a wait, not slowness.
constexpr qint64 stall_bound_ms = 500;

} // namespace vell::test
