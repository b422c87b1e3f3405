#pragma once
// What the program was asked to do by its arguments. Read before any GUI
// exists: a command is handed to the running program without one.

#include "settings/app_paths.h"

#include <span>
#include <string>
#include <string_view>

namespace vell {

struct command_line {
    enum class action { run, send, help, version, bad };
    action what = action::run;
    std::string command; // send: the command's name, and its number after a space
    std::string error;   // bad: what was wrong, for the user
};

// `args` without the program's own name.
command_line parse_command_line(std::span<const std::string_view> args);

// The two lines shown with a usage error.
std::string short_usage();
// --help: usage, the commands and where the files are.
std::string help_text_for(std::string_view socket_path, const AppPaths& paths);
// --version: the program and the clipboard back end it would use here.
std::string version_text(std::string_view backend);

} // namespace vell
