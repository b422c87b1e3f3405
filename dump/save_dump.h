#pragma once
// Saving both lists to a dump file with one predecessor generation kept under
// the name with ".old" appended, and loading a dump file back.

#include "core/entry.h"
#include "dump/dump_format.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vell {

// Relative names, resolved against the working directory.
inline constexpr std::string_view autosave_file_name = "AUTOSAVE.Vellichorandium";
inline constexpr std::string_view lastclose_file_name = "LASTCLOSE.Vellichorandium";
inline constexpr std::string_view manual_file_name = "MANUAL.Vellichorandium";
inline constexpr std::string_view predecessor_suffix = ".old";

// Writes both lists to file_name, owner-only (0600). True only when the file
// was written completely and has reached the disk; it then replaces file_name,
// whose former contents become file_name + ".old" (an older ".old" is
// deleted). The name file_name exists throughout, with the old contents or the
// new. On failure neither file_name nor its ".old" is touched, and error, when
// given, gets the system's reason. Temporary files that killed saves of the
// same name left behind are removed first. before_write runs once, just
// before the write, whatever the outcome.
bool save_dump(const std::string& file_name, const entry_list& history, const entry_list& paste_list,
               const std::function<void()>& before_write = {}, std::string* error = nullptr);

// Reads a dump file; nothing when it cannot be opened, is not a regular file
// or is not a complete dump.
std::optional<DumpLists> load_dump(const std::string& path);

} // namespace vell
