/*
 * Picks the session's clipboard route by trying real connections, and words the outcome for users
 * and logs. Wayland is probed first, and X11 is tried only when that yields nothing. No result is
 * cached: each call reads the environment again and connects again where it needs to, so answers
 * can differ between calls.
 */
#include "platform/clipboard_backend.h"

#include "core/logging.h"
#include "platform/wayland_selection.h"

#include <wayland-client-core.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <string>

namespace vell {

namespace {

bool env_set(const char* name)
{
    // A variable set to an empty string counts as unset.
    const char* v = std::getenv(name);
    return v && *v;
}

} // namespace

bool wayland_session()
{
    return env_set("WAYLAND_DISPLAY");
}

ClipboardBackend choose_clipboard_backend()
{
    ClipboardBackend b = ClipboardBackend::none;
    // A compositor that does not answer within this long is taken as none.
    if (wayland_session()) {
        if (WaylandSelection::probe(std::chrono::milliseconds(1500)) != data_control_manager::none)
            b = ClipboardBackend::wayland_data_control;
        else
            qCDebug(lcClipboard) << "the Wayland compositor offers no data-control";
    }
    // An X server that cannot be reached would make Qt abort at start.
    if (b == ClipboardBackend::none && x_server_reachable())
        b = ClipboardBackend::x11;
    qCDebug(lcClipboard) << "clipboard:" << backend_name(b).c_str();
    return b;
}

bool x_server_reachable()
{
    if (!env_set("DISPLAY"))
        return false;
    // xcb_connect never returns null: a failed attempt still gives an object, which carries the
    // error and must be disconnected like a working one.
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    const bool up = !xcb_connection_has_error(c);
    xcb_disconnect(c);
    return up;
}

std::string no_backend_reason()
{
    std::string why;
    if (!wayland_session()) {
        why = "no Wayland display (WAYLAND_DISPLAY)";
    } else if (wl_display* d = wl_display_connect(nullptr)) {
        wl_display_disconnect(d);
        why = "the Wayland compositor offers no data-control protocol (ext-data-control-v1 or "
              "wlr-data-control-unstable-v1)";
    } else {
        // wayland_session() held on this path, so getenv does not give null, from which a
        // std::string must not be built.
        why = "no Wayland compositor answers at WAYLAND_DISPLAY=" + std::string(std::getenv("WAYLAND_DISPLAY"));
    }
    // With neither variable set the whole reads "no Wayland display (WAYLAND_DISPLAY) and no X
    // server (DISPLAY)".
    if (!env_set("DISPLAY"))
        why += " and no X server (DISPLAY)";
    else
        why += " and the X server at DISPLAY=" + std::string(std::getenv("DISPLAY")) + " cannot be reached";
    return why;
}

std::string backend_name(ClipboardBackend b)
{
    switch (b) {
    case ClipboardBackend::x11: return "X11";
    case ClipboardBackend::wayland_data_control: return "Wayland data-control";
    case ClipboardBackend::none: break;
    }
    return "none (" + no_backend_reason() + ")";
}

} // namespace vell
