/*
 * Listens for XFixes selection events on a private X connection and passes each new CLIPBOARD
 * owner to a callback. start sets up the connection, the event number and the atom before it
 * launches the thread, which then alone reads events until a stop request or a connection error
 * ends its loop.
 */
#include "platform/x11_change_watch.h"

#include "core/wake_fd.h"
#include "platform/xcb_util.h"

#include <xcb/xfixes.h>

#include <poll.h>

#include <stop_token>
#include <thread>

namespace vell {

struct SelectionChangeWatch::impl {
    xcb_connection_t* c = nullptr;
    WakeFd wake;
    uint8_t selection_notify = 0;
    xcb_atom_t clipboard = 0;
    new_owner call;
    std::jthread thread;

    ~impl()
    {
        // Stopped before the connection it polls goes.
        if (thread.joinable()) {
            thread.request_stop();
            thread.join();
        }
        if (c)
            xcb_disconnect(c);
    }

    void run(std::stop_token stop)
    {
        const std::stop_callback on_stop(stop, [this] { wake.wake(); });
        while (!stop.stop_requested()) {
            // Empties xcb's own queue before sleeping: events already read from the socket would
            // not make poll return.
            while (xcb_ptr<xcb_generic_event_t> e{xcb_poll_for_event(c)}) {
                // The top bit marks events sent by another client; masking it turns 0xD7 into
                // 0x57, the bare event number.
                if ((e->response_type & 0x7F) != selection_notify)
                    continue;
                auto* n = reinterpret_cast<xcb_xfixes_selection_notify_event_t*>(e.get());
                if (n->selection == clipboard && n->owner != XCB_NONE &&
                    n->subtype == XCB_XFIXES_SELECTION_EVENT_SET_SELECTION_OWNER)
                    call(n->owner, n->selection_timestamp);
            }
            // A broken connection also yields no event, so without this check the loop would keep
            // spinning on its descriptor.
            if (xcb_connection_has_error(c))
                return;
            pollfd p[2] = {{xcb_get_file_descriptor(c), POLLIN, 0}, {wake.get(), POLLIN, 0}};
            ::poll(p, 2, -1);
        }
    }
};

std::unique_ptr<SelectionChangeWatch> SelectionChangeWatch::start(new_owner call)
{
    auto d = std::make_unique<impl>();
    int screen = 0;
    d->c = xcb_connect(nullptr, &screen);
    // xcb_connect returns an object even on failure; the destructor of impl releases it on this
    // and the later early returns.
    if (xcb_connection_has_error(d->c))
        return nullptr;
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(d->c, &xcb_xfixes_id);
    if (!ext || !ext->present)
        return nullptr;
    xcb_ptr<xcb_xfixes_query_version_reply_t> version{
        xcb_xfixes_query_version_reply(d->c, xcb_xfixes_query_version(d->c, 5, 0), nullptr)};
    const xcb_window_t root = screen_root(d->c, screen);
    if (!version || root == 0 || !d->wake.valid())
        return nullptr;
    // The server assigns first_event at run time, so the number to compare with is worked out per
    // connection.
    d->selection_notify = uint8_t(ext->first_event + XCB_XFIXES_SELECTION_NOTIFY);
    d->clipboard = intern_atom(d->c, "CLIPBOARD");
    xcb_xfixes_select_selection_input(d->c, root, d->clipboard, XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER);
    xcb_flush(d->c);
    d->call = std::move(call);
    // Moving the unique_ptr below leaves impl at the same address, so the thread's pointer stays
    // good.
    impl* raw = d.get();
    d->thread = std::jthread([raw](std::stop_token stop) { raw->run(stop); });
    return std::unique_ptr<SelectionChangeWatch>(new SelectionChangeWatch(std::move(d)));
}

SelectionChangeWatch::SelectionChangeWatch(std::unique_ptr<impl> d) : d_(std::move(d)) {}

SelectionChangeWatch::~SelectionChangeWatch() = default;

} // namespace vell
