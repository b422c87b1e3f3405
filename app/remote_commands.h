#pragma once
// The commands that other programs, key bindings and shortcut portals can
// send to the running program: one list, in the order the usage text shows.

#include "core/command.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vell {

struct remote_command {
    std::string_view name; // the word on the command line and on the socket
    Command command;
    std::string_view what; // for the usage text and shortcut descriptions
};

std::span<const remote_command> remote_commands();

// What a second start of the program sends to the copy already running on the
// display: `show`, answered with that copy's data folder. Not in the list
// above, so it is no word of the command line.
inline constexpr std::string_view handover_command = "handover";

// nullptr when `name` is no command, the hand-over included.
const remote_command* find_remote_command(std::string_view name);

// Whether `token` may travel with `pick` on the socket: the activation token
// the compositor gave to the process that ran it. Printable, no spaces, short.
bool activation_token_ok(std::string_view token);
inline constexpr size_t max_activation_token = 100;

// Whether the command is followed by a number (`take-pin N`): one word on
// the command line, a space and the digits on the socket.
bool takes_number(const remote_command& cmd);
// Decimal digits only, at most nine; nothing otherwise.
std::optional<size_t> parse_item_number(std::string_view text);

// The start-up message where no hotkeys can be had: how to bind keys instead.
std::string unbound_hotkeys_text();

} // namespace vell
