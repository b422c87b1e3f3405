#pragma once
// Starting the program at login: a desktop entry in the user's autostart
// folder, ${XDG_CONFIG_HOME:-~/.config}/autostart/.

#include "settings/app_paths.h"

#include <string>
#include <string_view>
#include <vector>

namespace vell {

std::string autostart_file(const PathEnv& env);

// One argument as the Exec key of a desktop entry needs it (quoted where
// reserved characters make it necessary), before the file's own escapes.
std::string exec_argument(std::string_view arg);

// The entry that starts `program` with `args`.
std::string autostart_entry(const std::string& program, const std::vector<std::string>& args);

// Both return "" or the reason, naming the file.
std::string write_autostart(const std::string& file, const std::string& text);
std::string remove_autostart(const std::string& file);

} // namespace vell
