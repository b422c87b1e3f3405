// Plays a Wayland compositor that offers a seat and no data-control: the
// bare minimum a client can connect to. Prints its socket's name, then
// serves until its standard input ends. With --silent-data-control it also
// offers wlr data-control, but never tells a device of any selection, as
// KWin does while the clipboard is empty.
#include <wayland-server-core.h>
#include <wayland-server-protocol.h>

#include "wlr-data-control-unstable-v1-server.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

// Sends no capabilities event, so a client is told of no pointer, keyboard or touch, and the
// handlers for those requests can stay empty.
void bind_seat(wl_client* client, void*, uint32_t version, uint32_t id)
{
    wl_resource* seat = wl_resource_create(client, &wl_seat_interface, int(version), id);
    if (!seat) {
        wl_client_post_no_memory(client);
        return;
    }
    // Static because libwayland keeps a pointer to this table, not a copy: it must outlive the
    // resources it is set on.
    static const struct wl_seat_interface requests = {
        [](wl_client*, wl_resource*, uint32_t) {},
        [](wl_client*, wl_resource*, uint32_t) {},
        [](wl_client*, wl_resource*, uint32_t) {},
        [](wl_client*, wl_resource* r) { wl_resource_destroy(r); },
    };
    wl_resource_set_implementation(seat, &requests, nullptr, nullptr);
}

// Serves the destructor requests of source, device and manager alike: libwayland leaves it to the
// handler to destroy the resource.
void destroy_resource(wl_client*, wl_resource* r)
{
    wl_resource_destroy(r);
}

void create_source(wl_client* client, wl_resource* manager, uint32_t id)
{
    // The offered MIME types are dropped, since nothing here asks a source for its data.
    static const struct zwlr_data_control_source_v1_interface requests = {
        [](wl_client*, wl_resource*, const char*) {},
        destroy_resource,
    };
    wl_resource* r = wl_resource_create(client, &zwlr_data_control_source_v1_interface, 1, id);
    if (!r) {
        wl_client_post_no_memory(client);
        return;
    }
    (void)manager;
    wl_resource_set_implementation(r, &requests, nullptr, nullptr);
}

void get_device(wl_client* client, wl_resource* manager, uint32_t id, wl_resource*)
{
    // Selections set are accepted and never reported back: nothing is ever sent.
    static const struct zwlr_data_control_device_v1_interface requests = {
        [](wl_client*, wl_resource*, wl_resource*) {},
        destroy_resource,
        [](wl_client*, wl_resource*, wl_resource*) {},
    };
    // The device takes the version the client bound the manager with. The table's last request,
    // for the primary selection, exists from version 2, and libwayland rejects it on a version 1
    // device.
    wl_resource* r =
        wl_resource_create(client, &zwlr_data_control_device_v1_interface, wl_resource_get_version(manager), id);
    if (!r) {
        wl_client_post_no_memory(client);
        return;
    }
    wl_resource_set_implementation(r, &requests, nullptr, nullptr);
}

void bind_data_control(wl_client* client, void*, uint32_t version, uint32_t id)
{
    static const struct zwlr_data_control_manager_v1_interface requests = {
        create_source,
        get_device,
        destroy_resource,
    };
    wl_resource* r = wl_resource_create(client, &zwlr_data_control_manager_v1_interface, int(version), id);
    if (!r) {
        wl_client_post_no_memory(client);
        return;
    }
    wl_resource_set_implementation(r, &requests, nullptr, nullptr);
}

int stdin_closed(int, uint32_t, void* data)
{
    char buf[64];
    // The bytes are ignored but must be read: left there, they would keep the descriptor readable
    // and the loop would call back without pause. End of input (0) and an error (-1) both end
    // wl_display_run.
    if (::read(STDIN_FILENO, buf, sizeof buf) <= 0)
        wl_display_terminate(static_cast<wl_display*>(data));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const bool data_control = argc > 1 && std::strcmp(argv[1], "--silent-data-control") == 0;
    wl_display* display = wl_display_create();
    const char* name = display ? wl_display_add_socket_auto(display) : nullptr;
    // Covers a failed display too, since name is null in that case.
    if (!name) {
        std::fprintf(stderr, "cannot make a Wayland socket\n");
        return 1;
    }
    wl_global_create(display, &wl_seat_interface, 1, nullptr, bind_seat);
    if (data_control)
        wl_global_create(display, &zwlr_data_control_manager_v1_interface, 2, nullptr, bind_data_control);
    wl_event_loop_add_fd(wl_display_get_event_loop(display), STDIN_FILENO, WL_EVENT_READABLE, stdin_closed, display);
    // Printed once the globals and the input watch are in place. Without the flush, the name could
    // sit in the buffer of a piped standard output while the loop below runs.
    std::printf("%s\n", name);
    std::fflush(stdout);
    wl_display_run(display);
    wl_display_destroy(display);
    return 0;
}
