#pragma once
// The compositor connection of the Wayland selection's thread: the display,
// its globals, the seat and the data-control device. A lost connection is
// made again after a growing pause. Its descriptor joins the thread's poll.

#include "platform/data_control.h"
#include "platform/wayland_poll.h"
#include "platform/wayland_selection.h"

#include <chrono>

struct wl_callback;
struct wl_callback_listener;
struct wl_display;
struct wl_registry;

namespace vell {

class WaylandConnection {
public:
    using clock = std::chrono::steady_clock;

    // See WaylandSelection::probe.
    static data_control_manager probe(std::chrono::milliseconds timeout);

    WaylandConnection() = default;
    WaylandConnection(const WaylandConnection&) = delete;
    WaylandConnection& operator=(const WaylandConnection&) = delete;

    // Connects and sends the device's events to `listener`. False, with the
    // next attempt scheduled, when there is no compositor, it does not answer
    // or it offers no data-control.
    bool connect(const data_control::device_listener* listener, void* data);
    // Lets go of the connection (the objects made on it must be destroyed
    // first). True when it had been made.
    bool disconnect();
    // A sync request answered within `timeout`; events that come meanwhile are dispatched.
    bool roundtrip(std::chrono::milliseconds timeout);
    // A sync request, answered through the thread's own dispatch once the
    // compositor has handled every request sent before it. The caller
    // destroys the callback (a late answer is then dropped); null when not connected.
    wl_callback* sync(const wl_callback_listener* listener, void* data);

    bool up() const { return display_ != nullptr; }
    bool retry_due() const { return clock::now() >= retry_at_; }
    // The compositor went, or told the device it is finished: disconnect.
    bool lost() const { return lost_; }
    void lose() { lost_ = true; }

    wl_proxy* device() const { return device_; }
    wl_proxy* manager() const { return manager_; }
    const data_control::interfaces& interfaces() const { return *ifs_; }
    void flush();

    // Before the poll: dispatches what was read already and adds the
    // display, or the next attempt's time. False: lost meanwhile, do not wait.
    bool prepare(wayland_poll& p);
    // After the poll: reads what came and dispatches it.
    void dispatch(const wayland_poll& p);
    // The poll failed: the read prepared for it is given up.
    void cancel();

    struct globals {
        uint32_t seat = 0;
        uint32_t ext = 0;
        uint32_t wlr = 0, wlr_version = 0;
    };

private:
    static constexpr std::chrono::milliseconds first_retry{500};
    static constexpr std::chrono::milliseconds last_retry{30000};

    void schedule_retry();

    wl_display* display_ = nullptr;
    wl_registry* registry_ = nullptr;
    globals globals_;
    const data_control::interfaces* ifs_ = nullptr;
    wl_proxy* seat_ = nullptr;
    wl_proxy* manager_ = nullptr;
    wl_proxy* device_ = nullptr;
    bool lost_ = false;
    bool reading_ = false; // a read is prepared for the poll
    size_t display_at_ = 0;
    clock::time_point retry_at_{};
    std::chrono::milliseconds retry_pause_ = first_retry;
};

} // namespace vell
