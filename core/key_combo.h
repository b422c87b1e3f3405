#pragma once
// A key combination as the settings name it and the paste back ends press it;
// kept here so both sides share it without reaching into each other.

#include <optional>
#include <string>
#include <string_view>

namespace vell {

// A key combination such as "ctrl+shift+v" or "Shift+Insert": modifiers
// (ctrl, shift, alt, super) and one key named as X names its keys, matched
// without case. Nothing when it is not one.
struct KeyCombo {
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
    bool super = false;
    std::string key;
    bool operator==(const KeyCombo&) const = default;
};
std::optional<KeyCombo> parse_key_combo(std::string_view text);

} // namespace vell
