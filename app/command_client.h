#pragma once
// The command-line end: hands one command to the copy running on this display.
// No GUI is started for it.

#include "app/command_socket.h"

#include <ostream>
#include <string_view>

namespace vell {

// Prints the answer (or what went wrong) and returns the exit status: 0 done,
// 1 not running or no answer within `timeout_ms`, 2 refused by the program.
int send_command(const socket_place& where, std::string_view command, std::ostream& out, std::ostream& err,
                 int timeout_ms = 1000);

} // namespace vell
