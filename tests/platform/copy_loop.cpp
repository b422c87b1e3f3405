// Plays a program that copies many items in a row, as scripts and tools that
// copy list after list do. Each copy is a window of its own that owns
// CLIPBOARD with the text "copy I" (UTF8_STRING); a window that lost the
// selection still answers what it is asked, as a program busy with a
// conversion it had begun.
// Usage: copy_loop --after-read N   takes the next copy as soon as the text of
//                                   the current one has been read
//        copy_loop --every MS N     takes the next copy every MS milliseconds
// Prints "done" once the N-th copy has been taken (--every) or read
// (--after-read), then keeps answering until its standard input ends.

#include "test_owner_xcb.h"

#include <xcb/xcb.h>

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>

namespace {

using test_owner::reply;
using steady = std::chrono::steady_clock;

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3 || (std::strcmp(argv[1], "--after-read") != 0 && std::strcmp(argv[1], "--every") != 0) ||
        (std::strcmp(argv[1], "--every") == 0 && argc < 4)) {
        std::fprintf(stderr, "usage: copy_loop --after-read N | --every MS N\n");
        return 2;
    }
    const bool after_read = std::strcmp(argv[1], "--after-read") == 0;
    const int every_ms = after_read ? 0 : std::atoi(argv[2]);
    const int count = std::atoi(argv[after_read ? 2 : 3]);
    int screen_number = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screen_number);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "no X server\n");
        return 2;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screen_number; ++i)
        xcb_screen_next(&it);
    const xcb_window_t root = it.data->root;
    const xcb_atom_t clipboard = test_owner::atom(c, "CLIPBOARD");
    const xcb_atom_t targets = test_owner::atom(c, "TARGETS");
    const xcb_atom_t utf8 = test_owner::atom(c, "UTF8_STRING");

    std::map<xcb_window_t, std::string> texts;
    int taken = 0;
    xcb_window_t current = XCB_NONE;
    auto take_next = [&] {
        const xcb_window_t w = xcb_generate_id(c);
        xcb_create_window(c, 0, w, root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        texts[w] = "copy " + std::to_string(++taken);
        xcb_set_selection_owner(c, w, clipboard, XCB_CURRENT_TIME);
        xcb_flush(c);
        current = w;
        if (taken == count) {
            std::printf("done\n");
            std::fflush(stdout);
        }
    };
    take_next();
    steady::time_point next_at = steady::now() + std::chrono::milliseconds(every_ms);
    bool all_read = false;

    for (;;) {
        while (reply<xcb_generic_event_t> e{xcb_poll_for_event(c)}) {
            if ((e->response_type & 0x7F) != XCB_SELECTION_REQUEST)
                continue;
            auto& q = *reinterpret_cast<xcb_selection_request_event_t*>(e.get());
            const xcb_atom_t property = q.property != XCB_ATOM_NONE ? q.property : q.target;
            auto t = texts.find(q.owner);
            if (q.selection != clipboard || t == texts.end()) {
                test_owner::notify(c, q, XCB_ATOM_NONE);
            } else if (q.target == targets) {
                const xcb_atom_t list[] = {targets, utf8};
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, q.requestor, property, XCB_ATOM_ATOM, 32, 2, list);
                test_owner::notify(c, q, property);
            } else if (q.target == utf8) {
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, q.requestor, property, utf8, 8,
                                    uint32_t(t->second.size()), t->second.data());
                test_owner::notify(c, q, property);
                if (after_read && q.owner == current) {
                    if (taken < count)
                        take_next();
                    else if (!std::exchange(all_read, true)) {
                        std::printf("read\n");
                        std::fflush(stdout);
                    }
                }
            } else {
                test_owner::notify(c, q, XCB_ATOM_NONE);
            }
        }
        if (xcb_connection_has_error(c))
            return 1;
        int wait = -1;
        if (!after_read && taken < count) {
            const auto now = steady::now();
            if (now >= next_at) {
                take_next();
                next_at = steady::now() + std::chrono::milliseconds(every_ms);
                continue;
            }
            wait = int(std::chrono::ceil<std::chrono::milliseconds>(next_at - now).count());
        }
        pollfd fds[2] = {{xcb_get_file_descriptor(c), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        ::poll(fds, 2, wait);
        if (fds[1].revents) {
            char buf[64];
            if (::read(STDIN_FILENO, buf, sizeof buf) <= 0)
                return 0;
        }
    }
}
