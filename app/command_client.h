#pragma once
// The command-line end: hands one command to the copy running on this display.
// No GUI is started for it.

#include "app/command_socket.h"

#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace vell {

// Prints the answer (or what went wrong) and returns the exit status: 0 done,
// 1 not running or no answer within `timeout_ms`, 2 refused by the program.
int send_command(const socket_place& where, std::string_view command, std::ostream& out, std::ostream& err,
                 int timeout_ms = 1000);

// A start without a command while a copy runs on this display: that copy shows
// its full window, and this start says so, naming that copy's data folder when
// it is not `data_dir`, the one this start would use. The exit status, or
// nothing when no copy runs here. A copy that holds the display but does not
// answer within `timeout_ms` is not doubled: status 1. What it says is added to
// `out` and `err`: the program that goes on to run sets up no iostreams (their
// set-up keeps 0.4 MiB of the C++ library resident).
std::optional<int> hand_over(const socket_place& where, const std::string& data_dir, std::string& out, std::string& err,
                             int timeout_ms = 1000);

} // namespace vell
