#pragma once
// The settings file: an INI reader and writer that behaves like a Windows
// profile file (names matched without case, the first of duplicate names
// wins, every other line kept as it stands). Nothing is cached: each call
// opens the file afresh, and each write has reached the file when it returns.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace vell {

// One key and its value for a write of several keys at once.
struct IniInteger {
    std::string_view key;
    int32_t value;
};

class IniFile {
public:
    explicit IniFile(std::string path) : path_(std::move(path)) {}

    const std::string& path() const { return path_; }

    // The value text of a key with the blanks around it and one pair of
    // matching quotes removed; nothing when the file, section or key is
    // missing or the file cannot be read.
    std::optional<std::string> read_string(std::string_view section, std::string_view key) const;

    // Decimal, "$" or "0x" hexadecimal, with an optional sign; anything else,
    // or a number beyond 32 bits, gives def.
    int32_t read_integer(std::string_view section, std::string_view key, int32_t def) const;
    // read_integer with 1 or 0 as the default; any other integer than 0 is true.
    bool read_bool(std::string_view section, std::string_view key, bool def) const;

    // Writes return false when the file could not be written; the file then
    // keeps its former content.
    bool write_integer(std::string_view section, std::string_view key, int32_t value);
    bool write_bool(std::string_view section, std::string_view key, bool value);
    // A text value as it stands; false as well for one holding a line break.
    bool write_string(std::string_view section, std::string_view key, std::string_view value);
    // Several keys of one section, in the given order, in one write.
    bool write_integers(std::string_view section, std::span<const IniInteger> values);
    bool write_integers(std::string_view section, std::initializer_list<IniInteger> values)
    {
        return write_integers(section, std::span<const IniInteger>(values.begin(), values.size()));
    }

    // The text shown when a write fails: "Unable to write to <path>".
    std::string write_error_message() const;

private:
    std::string path_;
};

// An integer as read_integer takes it from a value already trimmed: an
// optional sign, then decimal digits or "$"/"0x" and hexadecimal digits.
// Decimal must fit in 32 signed bits; hexadecimal is a 32-bit pattern, so
// "$FFFFFFFF" is -1. Nothing for any other text.
std::optional<int32_t> parse_profile_integer(std::string_view text);

} // namespace vell
