#include "platform/clipboard_backend.h"

#include "core/logging.h"
#include "platform/wayland_selection.h"

#include <chrono>
#include <cstdlib>

namespace vell {

namespace {

bool env_set(const char* name)
{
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
    if (b == ClipboardBackend::none && env_set("DISPLAY"))
        b = ClipboardBackend::x11;
    qCDebug(lcClipboard) << "clipboard:" << backend_name(b).data();
    return b;
}

std::string_view backend_name(ClipboardBackend b)
{
    switch (b) {
    case ClipboardBackend::x11: return "X11";
    case ClipboardBackend::wayland_data_control: return "Wayland data-control";
    case ClipboardBackend::none: break;
    }
    return "none (no X11 or Wayland display)";
}

} // namespace vell
