/*
 * Takes the manager selection in two steps and answers the requests sent to it, driven by the
 * events nativeEventFilter() picks out. start() sets up the window once, and ask_for_timestamp()
 * touches a property on it; the notice that comes back carries the server time with which claim()
 * takes the selection. A SAVE_TARGETS request waits in pending_ under a ticket until answer(), the
 * deadline or stop() removes it, and whichever comes first sends the one reply. While active_ is
 * set, an XFixes notice that the selection fell free starts the claim again. No member is locked,
 * so everything must stay on one thread.
 */
#include "platform/x11_clipboard_manager.h"

#include "core/logging.h"
#include "platform/xcb_util.h"

#include <QCoreApplication>
#include <QTimer>

#include <xcb/xfixes.h>

#include <cstring>

namespace vell {

namespace {

// Errors of a request whose target may be gone (a requestor that exited)
// are dropped here rather than reported by Qt.
void drop_errors(xcb_connection_t* c, xcb_void_cookie_t cookie)
{
    // The checked form of a request keeps its error out of the event queue, and discarding by
    // sequence number frees that error when it arrives, without a round trip.
    xcb_discard_reply(c, cookie.sequence);
}

} // namespace

X11ClipboardManager::X11ClipboardManager(QObject* parent) : QObject(parent) {}

X11ClipboardManager::~X11ClipboardManager()
{
    // Runs while the window and the connection are still there: the refusals and the release of
    // the selection need both.
    stop();
    if (c_) {
        QCoreApplication::instance()->removeNativeEventFilter(this);
        xcb_destroy_window(c_, window_);
        xcb_flush(c_);
    }
}

bool X11ClipboardManager::start()
{
    // Done once. After stop() the window, atoms and filter stay, so a later start() only claims
    // again; where there was no connection, the next call tries anew.
    if (!c_) {
        c_ = qt_x11_connection();
        if (!c_)
            return false;
        root_ = screen_root(c_);
        manager_ = intern_atom(c_, "CLIPBOARD_MANAGER");
        clipboard_ = intern_atom(c_, "CLIPBOARD");
        targets_ = intern_atom(c_, "TARGETS");
        save_targets_ = intern_atom(c_, "SAVE_TARGETS");
        timestamp_ = intern_atom(c_, "TIMESTAMP");
        null_ = intern_atom(c_, "NULL");
        manager_msg_ = intern_atom(c_, "MANAGER");
        stamp_property_ = intern_atom(c_, "VELLICHORANDIUM_TIMESTAMP");
        atom_ = XCB_ATOM_ATOM;
        integer_ = XCB_ATOM_INTEGER;
        // An unmapped window of our own: it owns the selection and receives
        // the property change that gives a timestamp.
        window_ = xcb_generate_id(c_);
        const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(c_, 0, window_, root_, -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
                          XCB_CW_EVENT_MASK, &events);
        const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c_, &xcb_xfixes_id);
        if (ext && ext->present) {
            // The server assigns extension event numbers at run time, so the type is the
            // extension's first event plus the offset. It stays 0 without XFixes, and then a
            // selection that falls free later goes unnoticed.
            selection_notify_ = uint8_t(ext->first_event + XCB_XFIXES_SELECTION_NOTIFY);
            xcb_xfixes_select_selection_input(c_, window_, manager_,
                                              XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                                  XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                                  XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
        }
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    // Set before the question, which returns at once while inactive. The result is true even when
    // another manager holds the selection; owns() tells whether it was taken.
    active_ = true;
    ask_for_timestamp();
    return true;
}

void X11ClipboardManager::stop()
{
    active_ = false;
    claiming_ = false;
    if (!c_)
        return;
    // The map is emptied before the replies go out, so a deadline timer or a late answer() for one
    // of these tickets finds nothing and no second reply is sent.
    for (auto& [ticket, r] : std::exchange(pending_, {}))
        reply(r, false);
    if (owned_) {
        // Given up with the time it was taken at: the server ignores a time older than the
        // selection's last change, so a manager that took over since then keeps it.
        xcb_set_selection_owner(c_, XCB_NONE, manager_, owned_since_);
        set_owned(false);
    }
    xcb_flush(c_);
}

// The selection is taken with the time of an event, as the conventions ask:
// an empty append to our window's property comes back with the server's time.
void X11ClipboardManager::ask_for_timestamp()
{
    // claiming_ keeps a second timestamp request from starting while one is under way. The active_
    // test also stops the XFixes notice caused by our own release in stop() from taking the
    // selection back.
    if (!active_ || owned_ || claiming_)
        return;
    xcb_ptr<xcb_get_selection_owner_reply_t> owner{
        xcb_get_selection_owner_reply(c_, xcb_get_selection_owner(c_, manager_), nullptr)};
    // A failed query counts as taken, so the selection is never claimed on a guess.
    if (!owner || owner->owner != XCB_NONE) {
        qCDebug(lcClipboard) << "another program is the clipboard manager";
        return;
    }
    claiming_ = true;
    xcb_change_property(c_, XCB_PROP_MODE_APPEND, window_, stamp_property_, XCB_ATOM_INTEGER, 32, 0, nullptr);
    xcb_flush(c_);
}

void X11ClipboardManager::claim(uint32_t time)
{
    claiming_ = false;
    if (!active_ || owned_)
        return;
    // Someone may have come first while the timestamp was on its way.
    xcb_ptr<xcb_get_selection_owner_reply_t> owner{
        xcb_get_selection_owner_reply(c_, xcb_get_selection_owner(c_, manager_), nullptr)};
    if (!owner || owner->owner != XCB_NONE)
        return;
    xcb_set_selection_owner(c_, window_, manager_, time);
    // Setting an owner has no reply, and the server silently ignores a time it finds too old, so
    // only asking again shows whether the window became the owner.
    owner.reset(xcb_get_selection_owner_reply(c_, xcb_get_selection_owner(c_, manager_), nullptr));
    if (!owner || owner->owner != window_)
        return;
    owned_since_ = time;
    set_owned(true);
    // Announce the new manager to whoever waits for one.
    xcb_client_message_event_t m{};
    m.response_type = XCB_CLIENT_MESSAGE;
    m.format = 32;
    m.window = root_;
    m.type = manager_msg_;
    // Receivers expect this order: the time of taking over, the selection, the owning window.
    m.data.data32[0] = time;
    m.data.data32[1] = manager_;
    m.data.data32[2] = window_;
    xcb_send_event(c_, 0, root_, XCB_EVENT_MASK_STRUCTURE_NOTIFY, reinterpret_cast<const char*>(&m));
    xcb_flush(c_);
    qCDebug(lcClipboard) << "clipboard manager from now on";
}

void X11ClipboardManager::set_owned(bool owned)
{
    // The signal goes out only on a real change, so a SelectionClear that follows our own release
    // in stop() is not reported twice.
    if (owned_ == owned)
        return;
    owned_ = owned;
    emit ownership_changed(owned);
}

void X11ClipboardManager::answer(uint32_t ticket, bool saved)
{
    // An unknown ticket is normal here: the deadline timer is not cancelled by an answer, and it
    // ends at this test when the request was settled earlier.
    auto it = pending_.find(ticket);
    if (it == pending_.end())
        return;
    // A copy, because erasing the entry would leave a reference dangling before the reply is sent.
    const request r = it->second;
    pending_.erase(it);
    reply(r, saved);
}

void X11ClipboardManager::on_request(const request& r)
{
    // A request dated before our ownership was meant for an earlier owner. With owned_since_ at
    // 5000, a time of 4990 is refused, while 5000 and XCB_CURRENT_TIME (0) pass.
    const bool valid = owned_ && (r.time == XCB_CURRENT_TIME || r.time >= owned_since_);
    if (valid && r.target == targets_) {
        const uint32_t list[] = {targets_, save_targets_, timestamp_};
        drop_errors(c_, xcb_change_property_checked(c_, XCB_PROP_MODE_REPLACE, r.requestor, r.property, atom_, 32,
                                                    uint32_t(std::size(list)), list));
        reply(r, true);
    } else if (valid && r.target == timestamp_) {
        drop_errors(c_, xcb_change_property_checked(c_, XCB_PROP_MODE_REPLACE, r.requestor, r.property, integer_, 32, 1,
                                                    &owned_since_));
        reply(r, true);
    } else if (valid && r.target == save_targets_) {
        // Tickets count up from 1. The request is stored before the signal is queued, so a slot
        // can answer at once.
        const uint32_t ticket = ++next_ticket_;
        pending_.emplace(ticket, r);
        qCDebug(lcClipboard) << "an exiting program asks for the clipboard to be kept";
        // Announced from the event loop, not from inside Qt's event handling.
        QMetaObject::invokeMethod(
            this, [this, ticket] { emit save_requested(ticket); }, Qt::QueuedConnection);
        QTimer::singleShot(answer_deadline_ms, this, [this, ticket] { answer(ticket, false); });
    } else {
        // Other targets, outdated requests and those that come while the selection is not ours are
        // refused at once, so the requestor need not wait for its own timeout.
        reply(r, false);
    }
}

void X11ClipboardManager::reply(const request& r, bool done)
{
    if (done && r.target == save_targets_) {
        // A side-effect target answers with an empty property of type NULL.
        drop_errors(
            c_, xcb_change_property_checked(c_, XCB_PROP_MODE_REPLACE, r.requestor, r.property, null_, 32, 0, nullptr));
    }
    // Sent after the property has been written: the requestor reads the property when this event
    // arrives, and requests on one connection are carried out in order.
    xcb_selection_notify_event_t n{};
    n.response_type = XCB_SELECTION_NOTIFY;
    n.time = r.time;
    n.requestor = r.requestor;
    n.selection = manager_;
    n.target = r.target;
    // A property of None is how a requestor learns of a refusal.
    n.property = done ? r.property : xcb_atom_t(XCB_ATOM_NONE);
    drop_errors(c_,
                xcb_send_event_checked(c_, 0, r.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&n)));
    xcb_flush(c_);
}

bool X11ClipboardManager::nativeEventFilter(const QByteArray& type, void* message, qintptr*)
{
    if (type != "xcb_generic_event_t")
        return false;
    auto* e = static_cast<xcb_generic_event_t*>(message);
    // The top bit only marks events sent by another client with SendEvent; without the mask those
    // would match no type.
    const uint8_t kind = e->response_type & 0x7F;
    if (kind == XCB_SELECTION_REQUEST) {
        auto* q = reinterpret_cast<xcb_selection_request_event_t*>(e);
        if (q->owner != window_ || q->selection != manager_)
            return false;
        // Old clients name no property: the target's name stands for it.
        on_request({q->requestor, q->property != XCB_ATOM_NONE ? q->property : q->target, q->target, q->time});
        return true;
    }
    if (kind == XCB_SELECTION_CLEAR) {
        auto* q = reinterpret_cast<xcb_selection_clear_event_t*>(e);
        if (q->owner != window_ || q->selection != manager_)
            return false;
        // Another manager took over: it is left in peace.
        if (owned_)
            qCDebug(lcClipboard) << "another program became the clipboard manager";
        // Requests already in pending_ stay there and still get their reply from answer() or the
        // deadline.
        set_owned(false);
        return true;
    }
    if (kind == XCB_PROPERTY_NOTIFY) {
        auto* p = reinterpret_cast<xcb_property_notify_event_t*>(e);
        if (p->window != window_)
            return false;
        // A notice that arrives after stop() cleared claiming_ is swallowed without a claim.
        if (p->atom == stamp_property_ && claiming_)
            claim(p->time);
        return true;
    }
    if (selection_notify_ && kind == selection_notify_) {
        auto* n = reinterpret_cast<xcb_xfixes_selection_notify_event_t*>(e);
        if (n->window == window_ && n->selection == manager_ && n->owner == XCB_NONE)
            ask_for_timestamp(); // the other manager is gone: our turn
        // Passed on even when it was used, since Qt and other filters listen to the same event
        // type for other selections.
        return false;
    }
    return false;
}

} // namespace vell
