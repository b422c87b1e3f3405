// Plays a Wayland compositor that offers a seat and no data-control: the
// bare minimum a client can connect to. Prints its socket's name, then
// serves until its standard input ends.
#include <wayland-server-core.h>
#include <wayland-server-protocol.h>

#include <unistd.h>

#include <cstdio>

namespace {

void bind_seat(wl_client* client, void*, uint32_t version, uint32_t id)
{
    wl_resource* seat = wl_resource_create(client, &wl_seat_interface, int(version), id);
    if (!seat) {
        wl_client_post_no_memory(client);
        return;
    }
    static const struct wl_seat_interface requests = {
        [](wl_client*, wl_resource*, uint32_t) {},
        [](wl_client*, wl_resource*, uint32_t) {},
        [](wl_client*, wl_resource*, uint32_t) {},
        [](wl_client*, wl_resource* r) { wl_resource_destroy(r); },
    };
    wl_resource_set_implementation(seat, &requests, nullptr, nullptr);
}

int stdin_closed(int, uint32_t, void* data)
{
    char buf[64];
    if (::read(STDIN_FILENO, buf, sizeof buf) <= 0)
        wl_display_terminate(static_cast<wl_display*>(data));
    return 0;
}

} // namespace

int main()
{
    wl_display* display = wl_display_create();
    const char* name = display ? wl_display_add_socket_auto(display) : nullptr;
    if (!name) {
        std::fprintf(stderr, "cannot make a Wayland socket\n");
        return 1;
    }
    wl_global_create(display, &wl_seat_interface, 1, nullptr, bind_seat);
    wl_event_loop_add_fd(wl_display_get_event_loop(display), STDIN_FILENO, WL_EVENT_READABLE, stdin_closed, display);
    std::printf("%s\n", name);
    std::fflush(stdout);
    wl_display_run(display);
    wl_display_destroy(display);
    return 0;
}
