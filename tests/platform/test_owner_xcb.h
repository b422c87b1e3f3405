#pragma once
// What the small clipboard owners of the tests share: plain xcb, no Qt, so
// they behave like any other X program.

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <string_view>

namespace test_owner {

struct free_deleter {
    void operator()(void* p) const { std::free(p); }
};
template <class T>
using reply = std::unique_ptr<T, free_deleter>;

inline xcb_atom_t atom(xcb_connection_t* c, std::string_view name)
{
    reply<xcb_intern_atom_reply_t> r{
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(name.size()), name.data()), nullptr)};
    return r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// Answers a selection request: `property` holds the data, or None refuses.
inline void notify(xcb_connection_t* c, const xcb_selection_request_event_t& q, xcb_atom_t property)
{
    xcb_selection_notify_event_t n{};
    n.response_type = XCB_SELECTION_NOTIFY;
    n.time = q.time;
    n.requestor = q.requestor;
    n.selection = q.selection;
    n.target = q.target;
    n.property = property;
    xcb_send_event(c, 0, q.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&n));
    xcb_flush(c);
}

} // namespace test_owner
