#pragma once
// Pasting into another program's window on X11: which window has the input
// focus, giving it back, and pressing a key combination there through XTEST.
// Uses the application's own X connection, so it lives on the GUI thread.

#include "core/key_combo.h"

#include <cstdint>

struct xcb_connection_t;

namespace vell {

class X11Paste {
public:
    X11Paste();

    // Whether keys can be sent at all: an X11 session with XTEST.
    bool available() const { return conn_ && xtest_; }

    // The window that has the input focus; 0 when none has.
    uint32_t focused_window() const;
    // Whether the window still exists.
    bool exists(uint32_t window) const;
    // Asks the window manager, and the server, to give the window the focus.
    void give_focus(uint32_t window) const;
    // Asks the window manager only (one of ours, maybe not mapped yet).
    void ask_activation(uint32_t window) const;
    // Whether the focus is on the window or inside it.
    bool has_focus(uint32_t window) const;

    // Lets go of the modifiers the user still holds, then presses and
    // releases the combination. False, sending nothing, when a key of it has
    // no key code on this keyboard.
    bool send(const KeyCombo& combo) const;

private:
    xcb_connection_t* conn_ = nullptr;
    uint32_t root_ = 0;
    bool xtest_ = false;
};

} // namespace vell
