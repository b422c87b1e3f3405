/*
 * Counts a long period down in single-shot slices of at most INT_MAX ms, signalling once nothing
 * is left.
 */
#include "app/long_timer.h"

#include <algorithm>
#include <climits>

namespace vell {

LongTimer::LongTimer(QObject* parent) : QObject(parent)
{
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::CoarseTimer);
    connect(&timer_, &QTimer::timeout, this, [this] {
        left_ -= timer_.interval();
        if (left_ > 0) {
            arm();
            return;
        }
        // Re-armed before the signal, so a slot may stop the timer or change its period.
        left_ = period_;
        arm();
        emit timeout();
    });
}

void LongTimer::set_period(int64_t ms)
{
    if (ms <= 0) {
        stop();
        return;
    }
    if (ms == period_ && timer_.isActive())
        return;
    period_ = left_ = ms;
    arm();
}

void LongTimer::stop()
{
    period_ = left_ = 0;
    timer_.stop();
}

void LongTimer::arm()
{
    // A period of 3,000,000,000 ms runs as 2,147,483,647, then 852,516,353.
    timer_.start(int(std::min<int64_t>(left_, INT_MAX)));
}

} // namespace vell
