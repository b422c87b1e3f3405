#pragma once
// The status indicator's memory: the colour shown, the idle colour and the
// running flash, with the tick counter passed in so the timing can be tested.

#include "core/status_color.h"

#include <cstdint>
#include <string>

namespace vell {

class StatusFlash {
public:
    static constexpr uint32_t flash_length = 800;

    Color shown() const { return shown_; }
    Color idle_color() const { return idle_; }
    void set_idle_color(Color c) { idle_ = c; }
    bool timer_enabled() const { return timer_enabled_; }
    // A timer tick is needed only while the timer is on and a non-idle colour shows.
    bool needs_ticks() const { return timer_enabled_ && shown_ != idle_; }

    void set_status(Color c) { shown_ = c; }
    void flash_status(Color c, uint32_t now)
    {
        flash_start_ = now;
        shown_ = c;
        timer_enabled_ = true;
    }
    // One tick of the 100 ms timer; true when the idle colour must be shown now.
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
    Color shown_ = Color::blue;
    Color idle_ = Color::blue;
    uint32_t flash_start_ = 0;
    bool timer_enabled_ = true;
};

// The application title that the full window shows for a colour.
inline std::string status_title(Color c, Color idle, bool logging_on)
{
    if (c == idle && !logging_on)
        return "[disabled] Vellichorandium";
    switch (c) {
    case Color::red: return "Error!";
    case Color::lime: return "OK!";
    case Color::yellow: return "Same!";
    case Color::blue: return "Vellichorandium";
    case Color::fuchsia: return "None!";
    default: return "...";
    }
}

} // namespace vell
