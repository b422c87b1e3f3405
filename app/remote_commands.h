#pragma once
// The commands that other programs, key bindings and shortcut portals can
// send to the running program: one list, in the order the usage text shows.

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vell {

struct remote_command {
    std::string_view name;   // the word on the command line and on the socket
    int hotkey_id;           // the hotkey whose action it runs; 0: its own action
    std::string_view what;   // for the usage text and shortcut descriptions
};

std::span<const remote_command> remote_commands();

// nullptr when `name` is no command.
const remote_command* find_remote_command(std::string_view name);

// Whether the command is followed by a number (`take-pin N`): one word on
// the command line, a space and the digits on the socket.
bool takes_number(const remote_command& cmd);
// Decimal digits only, at most nine; nothing otherwise.
std::optional<size_t> parse_item_number(std::string_view text);

// The start-up message where no hotkeys can be had: how to bind keys instead.
std::string unbound_hotkeys_text();

} // namespace vell
