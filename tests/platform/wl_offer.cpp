// A Wayland clipboard owner for tests: puts the given MIME types and values on
// the selection through data-control, prints "served TYPE" for each transfer
// asked of it, and exits once another program takes the selection.
//   wl_offer [--stall|--endless|--leave|--twice] TYPE VALUE [TYPE VALUE ...]
// --stall takes every transfer and never writes nor closes it; --endless
// writes the value again and again until the reader goes away; --leave
// writes the value of the first transfer, withdraws its offer while that
// transfer is still open, then closes it and exits. --twice first puts a
// source of the same types that writes nothing and replaces it with the real
// one in the same burst of requests, before any reader can be served by it.

#include "platform/data_control.h"

#include <wayland-client.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <unistd.h>

using namespace vell;

namespace {

enum class mode { normal, stall, endless, leave, twice };

struct state {
    mode how = mode::normal;
    wl_display* display = nullptr;
    wl_proxy* source = nullptr;
    std::vector<std::pair<std::string, std::string>> offers;
    std::vector<int> held;
    uint32_t seat = 0, ext = 0, wlr = 0;
};

void write_all(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n <= 0)
            return;
        bytes.remove_prefix(size_t(n));
    }
}

void serve(state& s, const char* mime, int fd)
{
    std::printf("served %s\n", mime);
    std::fflush(stdout);
    if (s.how == mode::stall) {
        s.held.push_back(fd);
        return;
    }
    for (const auto& [type, value] : s.offers) {
        if (type != mime)
            continue;
        if (s.how == mode::endless) {
            std::string block(size_t(1) << 16, 'x');
            for (;;)
                if (::write(fd, block.data(), block.size()) <= 0)
                    break;
        } else {
            write_all(fd, value);
        }
        break;
    }
    if (s.how == mode::leave) {
        data_control::destroy_source(s.source);
        wl_display_roundtrip(s.display);
        ::usleep(200 * 1000);
        ::close(fd);
        std::exit(0);
    }
    ::close(fd);
}

} // namespace

int main(int argc, char** argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    state s;
    int i = 1;
    for (; i < argc && std::string_view(argv[i]).starts_with("--"); ++i) {
        if (std::string_view(argv[i]) == "--stall")
            s.how = mode::stall;
        else if (std::string_view(argv[i]) == "--endless")
            s.how = mode::endless;
        else if (std::string_view(argv[i]) == "--leave")
            s.how = mode::leave;
        else if (std::string_view(argv[i]) == "--twice")
            s.how = mode::twice;
    }
    for (; i + 1 < argc; i += 2)
        s.offers.emplace_back(argv[i], argv[i + 1]);

    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        std::fprintf(stderr, "wl_offer: no compositor\n");
        return 1;
    }
    wl_registry* registry = wl_display_get_registry(display);
    static const wl_registry_listener registry_listener{
        [](void* data, wl_registry*, uint32_t name, const char* interface, uint32_t) {
            auto* s = static_cast<state*>(data);
            std::string_view i(interface);
            if (i == "wl_seat" && !s->seat)
                s->seat = name;
            else if (i == data_control::ext().manager_name)
                s->ext = name;
            else if (i == data_control::wlr().manager_name)
                s->wlr = name;
        },
        [](void*, wl_registry*, uint32_t) {}};
    wl_registry_add_listener(registry, &registry_listener, &s);
    wl_display_roundtrip(display);
    if (!s.seat || (!s.ext && !s.wlr)) {
        std::fprintf(stderr, "wl_offer: no data-control\n");
        return 1;
    }
    const data_control::interfaces& ifs = s.ext ? data_control::ext() : data_control::wlr();
    auto* seat = static_cast<wl_proxy*>(wl_registry_bind(registry, s.seat, &wl_seat_interface, 1));
    auto* manager = static_cast<wl_proxy*>(wl_registry_bind(registry, s.ext ? s.ext : s.wlr, ifs.manager, 1));
    wl_proxy* device = data_control::get_device(manager, ifs, seat);
    if (s.how == mode::twice) {
        wl_proxy* first = data_control::create_source(manager, ifs);
        static const data_control::source_listener first_listener{
            [](void*, wl_proxy*, const char*, int32_t fd) { ::close(fd); },
            [](void*, wl_proxy* p) { data_control::destroy_source(p); }};
        data_control::listen(first, &first_listener, nullptr);
        for (const auto& [type, value] : s.offers)
            data_control::offer_type(first, type.c_str());
        data_control::set_selection(device, first);
    }
    wl_proxy* source = data_control::create_source(manager, ifs);
    s.display = display;
    s.source = source;
    static const data_control::source_listener source_listener{
        [](void* data, wl_proxy*, const char* mime, int32_t fd) { serve(*static_cast<state*>(data), mime, fd); },
        [](void*, wl_proxy*) { std::exit(0); }};
    data_control::listen(source, &source_listener, &s);
    for (const auto& [type, value] : s.offers)
        data_control::offer_type(source, type.c_str());
    data_control::set_selection(device, source);
    wl_display_roundtrip(display);
    std::printf("ready\n");
    std::fflush(stdout);
    while (wl_display_dispatch(display) != -1) {
    }
    return 0;
}
