#pragma once
// What the engine and the form report to the status indicator; the app picks
// the colour.

#include <cstdint>

namespace vell {

enum class Outcome : uint8_t {
    ready,       // idle, logging on
    new_item,    // a capture or an addition stored an item; a command done
    repeat,      // the contents were an item already
    no_text,     // nothing that could be stored
    refused,     // the command could not run
    working,     // a command is under way
    reading,     // the clipboard's changed contents are being captured
    logging_off, // idle, logging off
};

} // namespace vell
