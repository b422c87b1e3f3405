/*
 * Keeps one flag, gone_, saying whether the latest CLIPBOARD notice was a loss of the owner. The
 * event filter writes it and take_owner_gone() reads and clears it, so it has to be asked while
 * the change is being handled, before another notice overwrites it.
 */
#include "platform/x11_owner_exit.h"

#include "platform/xcb_util.h"

#include <QCoreApplication>

#include <xcb/xfixes.h>

#include <utility>

namespace vell {

OwnerExitWatch::OwnerExitWatch()
{
    xcb_connection_t* c = qt_x11_connection();
    if (!c)
        return;
    // Qt has asked for the extension and selected these events on CLIPBOARD;
    // the answer is cached, so this costs no round trip.
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_xfixes_id);
    if (!ext || !ext->present)
        return;
    selection_notify_ = uint8_t(ext->first_event + XCB_XFIXES_SELECTION_NOTIFY);
    clipboard_ = intern_atom(c, "CLIPBOARD");
    QCoreApplication::instance()->installNativeEventFilter(this);
}

OwnerExitWatch::~OwnerExitWatch()
{
    // The filter was installed only if the type is set, and the application object may already be
    // gone when this runs.
    if (selection_notify_ && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

const xcb_xfixes_selection_notify_event_t* selection_notice(const QByteArray& type, void* message, uint8_t notify_type,
                                                            uint32_t selection)
{
    if (!notify_type || type != "xcb_generic_event_t")
        return nullptr;
    auto* e = static_cast<xcb_generic_event_t*>(message);
    if ((e->response_type & 0x7F) != notify_type)
        return nullptr;
    auto* n = reinterpret_cast<xcb_xfixes_selection_notify_event_t*>(e);
    return n->selection == selection ? n : nullptr;
}

bool OwnerExitWatch::take_owner_gone()
{
    return std::exchange(gone_, false);
}

bool OwnerExitWatch::nativeEventFilter(const QByteArray& type, void* message, qintptr*)
{
    // Assigned rather than accumulated: if an owner exits and another program copies before the
    // flag is read, the copy sets it back to false.
    if (const auto* n = selection_notice(type, message, selection_notify_, clipboard_))
        gone_ = n->subtype == XCB_XFIXES_SELECTION_EVENT_SELECTION_WINDOW_DESTROY ||
                n->subtype == XCB_XFIXES_SELECTION_EVENT_SELECTION_CLIENT_CLOSE;
    return false; // Qt reports the change itself
}

} // namespace vell
