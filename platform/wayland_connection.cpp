/*
 * Opens a compositor connection, finds a seat and a data-control manager among its globals, and
 * makes the device whose events go to the caller's listener. While connected, each turn of the
 * polling thread calls prepare, waits, then calls dispatch, or cancel when the wait failed, so
 * that the prepared read is ended. Errors in prepare and dispatch only set lost_; it is disconnect
 * that frees the objects and sets the time of the next attempt. connect does not check that time
 * itself but leaves it to the caller, through retry_due.
 */
#include "platform/wayland_connection.h"

#include "platform/logging.h"

#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <utility>

namespace vell {

namespace {

using std::chrono::milliseconds;
using clock = WaylandConnection::clock;

// A sync request answered, or the deadline passed. Events that arrive
// meanwhile are dispatched.
bool roundtrip_until(wl_display* display, clock::time_point deadline)
{
    bool done = false;
    wl_callback* cb = wl_display_sync(display);
    static const wl_callback_listener listener{
        [](void* data, wl_callback*, uint32_t) { *static_cast<bool*>(data) = true; }};
    wl_callback_add_listener(cb, &listener, &done);
    while (!done) {
        // The dispatch itself may have set done; without that test the loop would go on to poll
        // for an answer already handled.
        if (wl_display_dispatch_pending(display) < 0 || done)
            break;
        if (wl_display_prepare_read(display) != 0)
            continue;
        // The sync request sits in the client's buffer until flushed; without this the poll would
        // wait for an answer never asked for.
        wl_display_flush(display);
        const auto left = std::chrono::ceil<milliseconds>(deadline - clock::now()).count();
        pollfd p{wl_display_get_fd(display), POLLIN, 0};
        if (left <= 0 || ::poll(&p, 1, int(left)) <= 0) {
            wl_display_cancel_read(display);
            break;
        }
        if (wl_display_read_events(display) < 0)
            break;
    }
    // A late answer to a destroyed callback is dropped by libwayland.
    wl_callback_destroy(cb);
    return done;
}

void listen_registry(wl_registry* registry, WaylandConnection::globals* g)
{
    // A name of 0 means absent throughout. The first seat is kept even when more are announced,
    // and a removed global's name goes back to 0.
    static const wl_registry_listener listener{
        [](void* data, wl_registry*, uint32_t name, const char* interface, uint32_t version) {
            auto* g = static_cast<WaylandConnection::globals*>(data);
            const std::string_view i(interface);
            if (i == "wl_seat" && g->seat == 0)
                g->seat = name;
            else if (i == data_control::ext().manager_name)
                g->ext = name;
            else if (i == data_control::wlr().manager_name) {
                g->wlr = name;
                g->wlr_version = version;
            }
        },
        [](void* data, wl_registry*, uint32_t name) {
            auto* g = static_cast<WaylandConnection::globals*>(data);
            for (uint32_t* n : {&g->seat, &g->ext, &g->wlr})
                if (*n == name)
                    *n = 0;
        }};
    wl_registry_add_listener(registry, &listener, g);
}

} // namespace

data_control_manager WaylandConnection::probe(milliseconds timeout)
{
    const auto deadline = clock::now() + timeout;
    wl_display* display = wl_display_connect(nullptr);
    if (!display)
        return data_control_manager::none;
    globals g;
    wl_registry* registry = wl_display_get_registry(display);
    listen_registry(registry, &g);
    const bool answered = roundtrip_until(display, deadline);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    if (!answered || g.seat == 0)
        return data_control_manager::none;
    return g.ext ? data_control_manager::ext : g.wlr ? data_control_manager::wlr : data_control_manager::none;
}

bool WaylandConnection::connect(const data_control::device_listener* listener, void* data)
{
    lost_ = false;
    display_ = wl_display_connect(nullptr);
    if (!display_) {
        qCDebug(lcWayland) << "no Wayland compositor to connect to";
        schedule_retry();
        return false;
    }
    registry_ = wl_display_get_registry(display_);
    listen_registry(registry_, &globals_);
    // The registry announces its globals before this sync is answered, so afterwards a name still
    // at 0 means the compositor does not offer it.
    if (!roundtrip(milliseconds(2000))) {
        qCDebug(lcWayland) << "the Wayland compositor did not answer";
        disconnect();
        return false;
    }
    const data_control::interfaces* ifs = nullptr;
    uint32_t name = 0, version = 1;
    if (globals_.ext) {
        ifs = &data_control::ext();
        name = globals_.ext;
    } else if (globals_.wlr) {
        ifs = &data_control::wlr();
        name = globals_.wlr;
        // Not above what the compositor advertised, which would be a protocol error, nor above
        // max_version: 3 advertised with a max_version of 2 binds 2.
        version = std::min(globals_.wlr_version, ifs->max_version);
    }
    if (!ifs || !globals_.seat) {
        qCDebug(lcWayland) << "the Wayland compositor offers no data-control";
        disconnect();
        return false;
    }
    ifs_ = ifs;
    seat_ = static_cast<wl_proxy*>(wl_registry_bind(registry_, globals_.seat, &wl_seat_interface, 1));
    manager_ = static_cast<wl_proxy*>(wl_registry_bind(registry_, name, ifs->manager, version));
    device_ = data_control::get_device(manager_, *ifs, seat_);
    // Listening starts before anything is dispatched again, so the device's first events cannot be
    // missed; they arrive through a later dispatch, after connect has returned.
    data_control::listen(device_, listener, data);
    wl_display_flush(display_);
    // Only full success resets the pause; a compositor that answers but has no data-control keeps
    // lengthening it.
    retry_pause_ = first_retry;
    qCDebug(lcWayland) << "connected to the Wayland compositor through" << ifs->manager_name << "version" << version;
    return true;
}

bool WaylandConnection::roundtrip(milliseconds timeout)
{
    return roundtrip_until(display_, clock::now() + timeout);
}

wl_callback* WaylandConnection::sync(const wl_callback_listener* listener, void* data)
{
    if (!display_)
        return nullptr;
    wl_callback* cb = wl_display_sync(display_);
    wl_callback_add_listener(cb, listener, data);
    return cb;
}

void WaylandConnection::schedule_retry()
{
    retry_at_ = clock::now() + retry_pause_;
    qCDebug(lcWayland) << "next connection attempt in" << retry_pause_.count() << "ms";
    // Takes effect for the attempt after this one: the waits run 500, 1000, 2000, 4000, 8000,
    // 16000 and then 30000 ms, since 32000 is capped.
    retry_pause_ = std::min(retry_pause_ * 2, last_retry);
}

bool WaylandConnection::disconnect()
{
    if (!display_)
        return false;
    // A device exists only once connect got past its checks, so a disconnect from its failing
    // paths returns false.
    const bool was_connected = device_ != nullptr;
    if (device_)
        data_control::destroy_device(device_);
    if (manager_)
        data_control::destroy_manager(manager_);
    if (seat_)
        wl_proxy_destroy(seat_);
    if (registry_)
        wl_registry_destroy(registry_);
    device_ = manager_ = seat_ = nullptr;
    registry_ = nullptr;
    // Names are valid for one connection only; a leftover one would be bound on the next.
    globals_ = {};
    wl_display_flush(display_);
    wl_display_disconnect(display_);
    display_ = nullptr;
    lost_ = false;
    schedule_retry();
    return was_connected;
}

void WaylandConnection::flush()
{
    wl_display_flush(display_);
}

bool WaylandConnection::prepare(wayland_poll& p)
{
    reading_ = false;
    if (!display_) {
        // Not connected: the wait ends in time for the next attempt, and with reading_ false
        // dispatch and cancel do nothing.
        p.until(retry_at_);
        return true;
    }
    while (wl_display_prepare_read(display_) != 0)
        if (wl_display_dispatch_pending(display_) < 0) {
            lost_ = true;
            return false;
        }
    if (lost_) {
        wl_display_cancel_read(display_);
        return false;
    }
    short events = POLLIN;
    if (wl_display_flush(display_) < 0) {
        if (errno != EAGAIN) {
            wl_display_cancel_read(display_);
            lost_ = true;
            return false;
        }
        // The socket is full: waking when it can take more lets the next prepare flush the rest.
        events |= POLLOUT;
    }
    reading_ = true;
    display_at_ = p.add(wl_display_get_fd(display_), events);
    return true;
}

void WaylandConnection::cancel()
{
    if (std::exchange(reading_, false))
        wl_display_cancel_read(display_);
}

void WaylandConnection::dispatch(const wayland_poll& p)
{
    if (!std::exchange(reading_, false))
        return;
    if (p.revents(display_at_) & (POLLIN | POLLERR | POLLHUP)) {
        if (wl_display_read_events(display_) < 0)
            lost_ = true;
    } else {
        // Woken by another descriptor, or only by POLLOUT: there is nothing to read, but the
        // prepared read must still be ended.
        wl_display_cancel_read(display_);
    }
    if (!lost_ && wl_display_dispatch_pending(display_) < 0)
        lost_ = true;
}

} // namespace vell
