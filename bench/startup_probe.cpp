// One start of the program, timed from the outside without polling:
// watches the X server for a window whose title carries a capture time (with
// --mapped: for the first top-level window mapped, which is when a bare window
// becomes viewable; with --title TEXT: for a window titled TEXT, which the
// floor sets after its first paint), starts the program, and prints the milliseconds from the
// launch to that title and the CPU time the program had used by then (less
// disturbed by a busy machine); then, after `idle_ms` of quiet, its RSS and
// PSS in KiB.
// Prints: launch-to-title ms, main-thread CPU ms by then, RSS KiB, PSS KiB.
// Usage: startup_probe IDLE_MS [--mapped | --title TEXT] PROGRAM [ARGS...]
#include "proc_kib.h"

#include <xcb/xcb.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using clock_type = std::chrono::steady_clock;

template <class T>
using reply_ptr = std::unique_ptr<T, decltype(&std::free)>;

xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    reply_ptr<xcb_intern_atom_reply_t> r(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr), &std::free);
    return r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
}

std::string title(xcb_connection_t* c, xcb_window_t w, xcb_atom_t name, xcb_atom_t utf8)
{
    reply_ptr<xcb_get_property_reply_t> r(
        xcb_get_property_reply(c, xcb_get_property(c, 0, w, name, utf8, 0, 1024), nullptr), &std::free);
    if (!r || r->type == XCB_ATOM_NONE)
        return {};
    return std::string(static_cast<const char*>(xcb_get_property_value(r.get())),
                       size_t(xcb_get_property_value_length(r.get())));
}

// "9:05:07, 3/04/2024 " at the start: the window title of a shown item.
bool is_capture_title(const std::string& t)
{
    static const std::regex re("^[0-9]+:[0-9]{2}:[0-9]{2}, [0-9]+/[0-9]{2}/[0-9]+ ");
    return std::regex_search(t, re);
}

// Milliseconds the program's main thread has run on a CPU (its schedstat);
// the start-up work is done there.
double cpu_ms(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/schedstat");
    long long ns = -1;
    in >> ns;
    return double(ns) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: startup_probe IDLE_MS [--mapped | --title TEXT] PROGRAM [ARGS...]\n");
        return 2;
    }
    const int idle_ms = std::atoi(argv[1]);
    const bool mapped = std::strcmp(argv[2], "--mapped") == 0;
    const bool titled = std::strcmp(argv[2], "--title") == 0 && argc > 3;
    const std::string wanted_title = titled ? argv[3] : "";
    char** command = argv + (mapped ? 3 : titled ? 4 : 2);
    if (!*command) {
        std::fprintf(stderr, "no program\n");
        return 2;
    }
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "no X display\n");
        return 1;
    }
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const xcb_atom_t net_name = atom(c, "_NET_WM_NAME");
    const xcb_atom_t utf8 = atom(c, "UTF8_STRING");
    uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c);

    const auto t0 = clock_type::now();
    pid_t pid = fork();
    if (pid == 0) {
        execv(command[0], command);
        _exit(127);
    }

    // A new top-level window is watched for title changes; its title is read
    // once right after, in case it was set before the watch began.
    double ms = -1, cpu = -1;
    auto stop_clock = [&] {
        ms = std::chrono::duration<double, std::milli>(clock_type::now() - t0).count();
        cpu = cpu_ms(pid);
    };
    auto check = [&](xcb_window_t w) {
        if (ms < 0 && !mapped) {
            const std::string t = title(c, w, net_name, utf8);
            if (titled ? t == wanted_title : is_capture_title(t))
                stop_clock();
        }
    };
    while (ms < 0) {
        xcb_generic_event_t* ev = xcb_wait_for_event(c);
        if (!ev)
            break;
        const uint8_t type = ev->response_type & 0x7f;
        if (type == XCB_CREATE_NOTIFY) {
            xcb_window_t w = reinterpret_cast<xcb_create_notify_event_t*>(ev)->window;
            uint32_t prop = XCB_EVENT_MASK_PROPERTY_CHANGE;
            xcb_change_window_attributes(c, w, XCB_CW_EVENT_MASK, &prop);
            check(w);
        } else if (type == XCB_PROPERTY_NOTIFY) {
            auto* p = reinterpret_cast<xcb_property_notify_event_t*>(ev);
            if (p->atom == net_name)
                check(p->window);
        } else if (type == XCB_MAP_NOTIFY && mapped) {
            if (reinterpret_cast<xcb_map_notify_event_t*>(ev)->event == root)
                stop_clock();
        }
        std::free(ev);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(idle_ms));
    long rss = proc_kib(pid, "smaps_rollup", "Rss:");
    long pss = proc_kib(pid, "smaps_rollup", "Pss:");
    kill(pid, SIGTERM);
    int st = 0;
    waitpid(pid, &st, 0);
    xcb_disconnect(c);
    std::printf("%.1f %.1f %ld %ld\n", ms, cpu, rss, pss);
    return ms < 0 ? 1 : 0;
}
