#pragma once
// The status indicator's memory: the outcome shown, the idle one and the
// running flash, with the tick counter passed in so the timing can be tested.

#include "core/outcome.h"

#include <cstdint>
#include <string>

namespace vell {

class StatusFlash {
public:
    static constexpr uint32_t flash_length = 800;

    Outcome shown() const { return shown_; }
    Outcome idle() const { return idle_; }
    void set_idle(Outcome o) { idle_ = o; }
    bool timer_enabled() const { return timer_enabled_; }
    // A timer tick is needed only while the timer is on and a non-idle outcome shows.
    bool needs_ticks() const { return timer_enabled_ && shown_ != idle_; }

    void set_status(Outcome o) { shown_ = o; }
    void flash_status(Outcome o, uint32_t now)
    {
        flash_start_ = now;
        shown_ = o;
        timer_enabled_ = true;
    }
    // One tick of the 100 ms timer; true when the idle outcome must be shown now.
    bool tick(uint32_t now)
    {
        if (!timer_enabled_ || shown_ == idle_)
            return false;
        if (uint32_t(now - flash_start_) < flash_length)
            return false;
        timer_enabled_ = false;
        shown_ = idle_;
        return true;
    }

private:
    Outcome shown_ = Outcome::ready;
    Outcome idle_ = Outcome::ready;
    uint32_t flash_start_ = 0;
    bool timer_enabled_ = true;
};

// The application title that the full window shows for an outcome.
inline std::string status_title(Outcome o, Outcome idle, bool logging_on)
{
    if (o == idle && !logging_on)
        return "[disabled] Vellichorandium";
    switch (o) {
    case Outcome::refused: return "Error!";
    case Outcome::new_item: return "OK!";
    case Outcome::repeat: return "Same!";
    case Outcome::ready: return "Vellichorandium";
    case Outcome::no_text: return "None!";
    default: return "...";
    }
}

} // namespace vell
