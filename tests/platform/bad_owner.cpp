// Plays a clipboard owner that misbehaves, for the reader's tests. Takes the
// CLIPBOARD selection, prints "ready", and then, by mode:
//   never            answers nothing at all
//   list-only        lists UTF8_STRING, never sends the data
//   trickle MS       sends UTF8_STRING in pieces (INCR), one 4 KiB piece every MS ms, forever
//   flood BYTES      sends BYTES bytes of UTF8_STRING in 1 MiB pieces as fast as they are taken,
//                    announcing a size of 1 byte
// Prints "piece N" for every piece sent. Quits when another program takes the selection.

#include "test_owner_xcb.h"

#include <xcb/xcb.h>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

xcb_connection_t* c;

xcb_atom_t atom(const char* name)
{
    return test_owner::atom(c, name);
}

void notify(const xcb_selection_request_event_t& q, xcb_atom_t property)
{
    test_owner::notify(c, q, property);
}

} // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    const long arg = argc > 2 ? std::atol(argv[2]) : 0;
    if (mode != "never" && mode != "list-only" && mode != "trickle" && mode != "flood") {
        std::fprintf(stderr, "usage: bad_owner never|list-only|trickle MS|flood BYTES\n");
        return 2;
    }
    c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c))
        return 1;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    xcb_window_t w = xcb_generate_id(c);
    xcb_create_window(c, 0, w, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0,
                      nullptr);
    const xcb_atom_t clipboard = atom("CLIPBOARD"), targets = atom("TARGETS"), utf8 = atom("UTF8_STRING"),
                     incr = atom("INCR");
    xcb_set_selection_owner(c, w, clipboard, XCB_CURRENT_TIME);
    xcb_flush(c);
    std::printf("ready\n");
    std::fflush(stdout);
    if (mode == "never") {
        for (;;)
            pause();
    }

    // The transfer under way: requestor, property, bytes sent so far.
    xcb_window_t to = 0;
    xcb_atom_t prop = 0;
    long long sent = 0;
    int pieces = 0;
    bool waiting_delete = false;
    const size_t piece_size = mode == "trickle" ? 4096 : size_t(1) << 20;
    std::vector<char> piece(piece_size, 'a');
    auto send_piece = [&] {
        size_t n = piece_size;
        if (mode == "flood")
            n = size_t(std::min<long long>(arg - sent, (long long)piece_size));
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, to, prop, utf8, 8, uint32_t(n), piece.data());
        xcb_flush(c);
        sent += (long long)n;
        std::printf("piece %d\n", ++pieces);
        std::fflush(stdout);
        if (n == 0)
            to = 0;
    };
    auto last = std::chrono::steady_clock::now();

    for (;;) {
        xcb_generic_event_t* e = xcb_poll_for_event(c);
        if (!e) {
            if (xcb_connection_has_error(c))
                return 0;
            if (mode == "trickle" && to && !waiting_delete &&
                std::chrono::steady_clock::now() - last >= std::chrono::milliseconds(arg)) {
                send_piece();
                waiting_delete = true;
                last = std::chrono::steady_clock::now();
            }
            pollfd p{xcb_get_file_descriptor(c), POLLIN, 0};
            ::poll(&p, 1, 10);
            continue;
        }
        switch (e->response_type & 0x7F) {
        case XCB_SELECTION_CLEAR: return 0;
        case XCB_SELECTION_REQUEST: {
            auto req = *reinterpret_cast<xcb_selection_request_event_t*>(e);
            xcb_atom_t property = req.property ? req.property : req.target;
            if (req.target == targets) {
                xcb_atom_t list[] = {targets, utf8};
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, req.requestor, property, XCB_ATOM_ATOM, 32, 2, list);
                notify(req, property);
            } else if (req.target == utf8 && mode != "list-only") {
                // Pieces go when the requestor deletes the property.
                const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
                xcb_change_window_attributes(c, req.requestor, XCB_CW_EVENT_MASK, &events);
                const uint32_t announced = mode == "flood" ? 1 : 4096;
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, req.requestor, property, incr, 32, 1, &announced);
                notify(req, property);
                to = req.requestor;
                prop = property;
                sent = 0;
                waiting_delete = false;
                last = std::chrono::steady_clock::now();
            } else if (mode != "list-only") {
                notify(req, XCB_ATOM_NONE);
            }
            break;
        }
        case XCB_PROPERTY_NOTIFY: {
            auto* n = reinterpret_cast<xcb_property_notify_event_t*>(e);
            if (to && n->window == to && n->atom == prop && n->state == XCB_PROPERTY_DELETE) {
                if (mode == "flood")
                    send_piece();
                else
                    waiting_delete = false;
            }
            break;
        }
        default: break;
        }
        std::free(e);
    }
}
