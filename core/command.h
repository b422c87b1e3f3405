#pragma once
// What the running program can be asked to do from outside its window: by a
// hotkey, a portal shortcut, the command line or the command socket.

#include <cstdint>

namespace vell {

enum class Command : uint8_t {
    // Each of these has a Win+Ctrl hotkey.
    toggle_mode, // the full window or the square/tray
    trim,
    add,
    undo,
    redo,
    put_all,
    save,
    delete_and_take,
    toggle_logging,
    pick,
    // From outside only.
    show,
    status,
    clear,
    pin,
    pins,
    take_pin,
    handover, // a second start of the program hands over to this one
};

} // namespace vell
