#pragma once
// Tells an owner's exit apart from other changes of the CLIPBOARD selection.
// Qt reports every change alike; the X server says whether the selection was
// set (a copy, or a clear by a live owner) or lost with its owner's window or
// connection. The event reaches this filter just before Qt reports the change.

#include <QAbstractNativeEventFilter>

#include <xcb/xfixes.h>

#include <cstdint>

namespace vell {

// The XFixes notice about `selection` that a native event filter was given,
// or null for any other event (or without XFixes: `notify_type` 0).
const xcb_xfixes_selection_notify_event_t* selection_notice(const QByteArray& type, void* message, uint8_t notify_type,
                                                            uint32_t selection);

class OwnerExitWatch : public QAbstractNativeEventFilter {
public:
    // Watches from construction; sees nothing off X11.
    OwnerExitWatch();
    ~OwnerExitWatch() override;
    OwnerExitWatch(const OwnerExitWatch&) = delete;
    OwnerExitWatch& operator=(const OwnerExitWatch&) = delete;

    // True when the latest event since the last call was the owner going away.
    bool take_owner_gone();

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr* result) override;

private:
    uint8_t selection_notify_ = 0; // the XFixes event's type; 0 without XFixes
    uint32_t clipboard_ = 0;
    bool gone_ = false;
};

} // namespace vell
