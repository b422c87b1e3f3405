#pragma once
// A repeating timer whose period may exceed what QTimer holds (about 24 days):
// autosave periods are minutes counted in 32 bits.

#include <QObject>
#include <QTimer>

#include <cstdint>

namespace vell {

class LongTimer : public QObject {
    Q_OBJECT
public:
    explicit LongTimer(QObject* parent = nullptr);
    // Restarts the countdown only when the timer was off or the period changes.
    void set_period(int64_t ms);
    void stop();
    bool is_active() const { return period_ > 0; }
    int64_t period() const { return period_; }

signals:
    void timeout();

private:
    void arm();

    QTimer timer_;
    int64_t period_ = 0;
    int64_t left_ = 0;
};

} // namespace vell
