// Plays a program that copies and later exits without asking anyone to keep
// its contents, as most programs that are not built on Qt or GTK do.
// Usage: clip_owner [--die-on TYPE] TYPE VALUE [TYPE VALUE ...]
//                                                 owns CLIPBOARD with these targets; with
//                                                 --die-on, exits when asked for TYPE
//                                                 instead of answering
//        clip_owner --manager                     owns CLIPBOARD_MANAGER, as another clipboard manager
// A VALUE "@path" is that file's bytes. Prints "ready" once it owns the
// selection. Reads commands from standard input, one a line: "clear" gives
// the selection up while staying alive (prints "cleared"); "save" asks the
// clipboard manager to keep the contents, as an exiting program does, and
// prints "saved" or "refused" with its answer; "save-exit" asks and ends
// without waiting; "exit", or the end of the input, ends the program at once.

#include "test_owner_xcb.h"

#include <xcb/xcb.h>

#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using test_owner::reply;

xcb_connection_t* c = nullptr;

xcb_atom_t atom(std::string_view name)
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
    const bool manager = argc == 2 && std::strcmp(argv[1], "--manager") == 0;
    std::string die_on;
    if (argc > 2 && std::strcmp(argv[1], "--die-on") == 0) {
        die_on = argv[2];
        argv += 2;
        argc -= 2;
    }
    if (!manager && (argc < 3 || argc % 2 == 0)) {
        std::fprintf(stderr, "usage: clip_owner TYPE VALUE [TYPE VALUE ...] | --manager\n");
        return 2;
    }
    int screen_number = 0;
    c = xcb_connect(nullptr, &screen_number);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "no X server\n");
        return 2;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screen_number; ++i)
        xcb_screen_next(&it);
    const xcb_window_t root = it.data->root;

    std::map<xcb_atom_t, std::string> offered;
    std::vector<xcb_atom_t> order;
    for (int i = 1; !manager && i + 1 < argc; i += 2) {
        std::string value = argv[i + 1];
        if (!value.empty() && value[0] == '@') {
            std::ifstream f(value.substr(1), std::ios::binary);
            if (!f) {
                std::fprintf(stderr, "cannot read %s\n", value.c_str() + 1);
                return 2;
            }
            value.assign(std::istreambuf_iterator<char>(f), {});
        }
        const xcb_atom_t a = atom(argv[i]);
        offered[a] = value;
        order.push_back(a);
    }
    const xcb_atom_t selection = atom(manager ? "CLIPBOARD_MANAGER" : "CLIPBOARD");
    const xcb_atom_t targets = atom("TARGETS");
    const xcb_atom_t stamp = atom("CLIP_OWNER_TIME");
    const xcb_atom_t clipboard_manager = atom("CLIPBOARD_MANAGER");
    const xcb_atom_t save_targets = atom("SAVE_TARGETS");
    const xcb_atom_t save_property = atom("CLIP_OWNER_SAVE");
    const size_t max_bytes = size_t(xcb_get_maximum_request_length(c)) * 4 - 64;
    const xcb_atom_t fatal = die_on.empty() ? xcb_atom_t(XCB_ATOM_NONE) : atom(die_on);

    const xcb_window_t w = xcb_generate_id(c);
    const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(c, 0, w, root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
                      XCB_CW_EVENT_MASK, &events);
    // The selection is taken with a real timestamp: an empty append brings one.
    xcb_change_property(c, XCB_PROP_MODE_APPEND, w, stamp, XCB_ATOM_INTEGER, 32, 0, nullptr);
    xcb_flush(c);
    xcb_timestamp_t time = XCB_CURRENT_TIME;
    while (time == XCB_CURRENT_TIME) {
        reply<xcb_generic_event_t> e{xcb_wait_for_event(c)};
        if (!e)
            return 2;
        if ((e->response_type & 0x7F) == XCB_PROPERTY_NOTIFY)
            time = reinterpret_cast<xcb_property_notify_event_t*>(e.get())->time;
    }
    xcb_set_selection_owner(c, w, selection, time);
    reply<xcb_get_selection_owner_reply_t> owner{
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr)};
    if (!owner || owner->owner != w) {
        std::fprintf(stderr, "could not take the selection\n");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);

    std::string input;
    // A window id of a requestor that died can come back as ours, and with it a
    // late answer meant for that one: only the answer to our own question counts.
    bool asking = false;
    for (;;) {
        while (reply<xcb_generic_event_t> e{xcb_poll_for_event(c)}) {
            if ((e->response_type & 0x7F) == XCB_SELECTION_NOTIFY) {
                auto& n = *reinterpret_cast<xcb_selection_notify_event_t*>(e.get());
                if (asking && n.selection == clipboard_manager && n.target == save_targets && n.time == time) {
                    asking = false;
                    // Done: a property of type NULL, then the program would exit.
                    reply<xcb_get_property_reply_t> p{xcb_get_property_reply(
                        c, xcb_get_property(c, 1, w, save_property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1), nullptr)};
                    const bool saved = n.property == save_property && p && p->type == atom("NULL");
                    std::printf(saved ? "saved\n" : "refused\n");
                    std::fflush(stdout);
                }
                continue;
            }
            if ((e->response_type & 0x7F) != XCB_SELECTION_REQUEST)
                continue;
            auto& q = *reinterpret_cast<xcb_selection_request_event_t*>(e.get());
            const xcb_atom_t property = q.property != XCB_ATOM_NONE ? q.property : q.target;
            if (fatal != XCB_ATOM_NONE && q.target == fatal)
                return 0; // gone in the middle of a read
            if (q.selection != selection || manager) {
                notify(q, XCB_ATOM_NONE);
            } else if (q.target == targets) {
                std::vector<xcb_atom_t> list{targets};
                list.insert(list.end(), order.begin(), order.end());
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, q.requestor, property, XCB_ATOM_ATOM, 32,
                                    uint32_t(list.size()), list.data());
                notify(q, property);
            } else if (auto f = offered.find(q.target); f != offered.end() && f->second.size() <= max_bytes) {
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, q.requestor, property, q.target, 8,
                                    uint32_t(f->second.size()), f->second.data());
                notify(q, property);
            } else {
                notify(q, XCB_ATOM_NONE);
            }
        }
        if (xcb_connection_has_error(c))
            return 1;
        pollfd fds[2] = {{xcb_get_file_descriptor(c), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        ::poll(fds, 2, -1);
        if (fds[1].revents) {
            char buf[256];
            const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
            if (n <= 0)
                return 0;
            input.append(buf, size_t(n));
            for (size_t nl; (nl = input.find('\n')) != std::string::npos; input.erase(0, nl + 1)) {
                const std::string line = input.substr(0, nl);
                if (line == "exit")
                    return 0; // the connection closes with the process: the owner is gone
                if (line == "save" || line == "save-exit") {
                    // No property named: the manager asks us for our targets.
                    xcb_delete_property(c, w, save_property);
                    xcb_convert_selection(c, w, clipboard_manager, save_targets, save_property, time);
                    asking = true;
                    xcb_flush(c);
                    if (line == "save-exit")
                        return 0;
                }
                if (line == "clear") {
                    xcb_set_selection_owner(c, XCB_NONE, selection, time);
                    xcb_flush(c);
                    std::printf("cleared\n");
                    std::fflush(stdout);
                }
            }
        }
    }
}
