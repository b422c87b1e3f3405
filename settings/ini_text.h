#pragma once
// The text of an INI file: finding a value and changing values without
// touching any other byte. Pure functions on the file's content; the file
// itself is read and written by IniFile.

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vell {

struct IniAssignment {
    std::string_view key;
    std::string value;
};

// The value of the first key named key in the first section named section
// (both without regard to ASCII case), with the blanks around it and one
// pair of matching quotes removed.
std::optional<std::string_view> ini_find_value(std::string_view content, std::string_view section,
                                               std::string_view key);

// content with each assignment applied in order: an existing key gets its
// value replaced on its own line, a missing key is added at the end of its
// section, a missing section is added at the end of the file. New lines use
// the line end the content already uses (LF when it has none).
std::string ini_set_values(std::string_view content, std::string_view section, std::span<const IniAssignment> values);

// Whether a name can be written without breaking the file's structure.
bool ini_valid_section_name(std::string_view name);
bool ini_valid_key_name(std::string_view name);

} // namespace vell
