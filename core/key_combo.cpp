/*
 * Cuts the text at each plus sign and trims blanks from each part. Parts before a plus must name
 * modifiers, and the part after the last one becomes the key.
 */
#include "core/key_combo.h"

namespace vell {

std::optional<KeyCombo> parse_key_combo(std::string_view text)
{
    auto lower = [](std::string_view s) {
        std::string out(s);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z')
                c = char(c - 'A' + 'a');
        return out;
    };
    KeyCombo combo;
    while (true) {
        const size_t plus = text.find('+');
        std::string_view part = text.substr(0, plus);
        while (!part.empty() && (part.front() == ' ' || part.front() == '\t'))
            part.remove_prefix(1);
        while (!part.empty() && (part.back() == ' ' || part.back() == '\t'))
            part.remove_suffix(1);
        // An empty part fails the whole parse, so "", "ctrl+" and "ctrl++" all give nothing.
        if (part.empty())
            return std::nullopt;
        if (plus == std::string_view::npos) {
            // The key keeps the case it was written in; only modifier names are lowered before
            // they are compared.
            combo.key = std::string(part);
            return combo;
        }
        const std::string mod = lower(part);
        if (mod == "ctrl" || mod == "control")
            combo.ctrl = true;
        else if (mod == "shift")
            combo.shift = true;
        else if (mod == "alt")
            combo.alt = true;
        else if (mod == "super" || mod == "win" || mod == "meta")
            combo.super = true;
        else
            return std::nullopt;
        text.remove_prefix(plus + 1);
    }
}

} // namespace vell
