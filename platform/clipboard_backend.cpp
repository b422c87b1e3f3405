#include "platform/clipboard_backend.h"

#include <wayland-client.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace vell {

namespace {

bool env_set(const char* name)
{
    const char* v = std::getenv(name);
    return v && *v;
}

struct display_closer {
    void operator()(wl_display* d) const { wl_display_disconnect(d); }
};

void on_global(void* data, wl_registry*, uint32_t, const char* interface, uint32_t)
{
    if (std::strcmp(interface, "ext_data_control_manager_v1") == 0 ||
        std::strcmp(interface, "zwlr_data_control_manager_v1") == 0)
        *static_cast<bool*>(data) = true;
}

void on_global_remove(void*, wl_registry*, uint32_t) {}

bool compositor_offers_data_control()
{
    std::unique_ptr<wl_display, display_closer> display(wl_display_connect(nullptr));
    if (!display)
        return false;
    bool offered = false;
    static const wl_registry_listener listener{on_global, on_global_remove};
    wl_registry* registry = wl_display_get_registry(display.get());
    wl_registry_add_listener(registry, &listener, &offered);
    wl_display_roundtrip(display.get());
    wl_registry_destroy(registry);
    return offered;
}

} // namespace

bool wayland_session()
{
    return env_set("WAYLAND_DISPLAY");
}

ClipboardBackend choose_clipboard_backend()
{
    if (wayland_session() && compositor_offers_data_control())
        return ClipboardBackend::wayland_data_control;
    if (env_set("DISPLAY"))
        return ClipboardBackend::x11;
    return ClipboardBackend::none;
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
