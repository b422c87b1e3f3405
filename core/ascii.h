#pragma once
// ASCII-only case folding for names and markup: the same in every locale,
// and bytes of UTF-8 sequences are never touched.

#include <algorithm>
#include <string>
#include <string_view>

namespace vell {

constexpr char ascii_lower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

inline std::string ascii_lower(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        c = ascii_lower(c);
    return out;
}

constexpr bool ascii_iequal(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i]))
            return false;
    return true;
}

// The first place at or after `from` where needle occurs, case ignored; npos when none.
inline size_t ascii_ifind(std::string_view hay, std::string_view needle, size_t from = 0)
{
    if (from > hay.size())
        return std::string_view::npos;
    auto it = std::search(hay.begin() + std::ptrdiff_t(from), hay.end(), needle.begin(), needle.end(),
                          [](char a, char b) { return ascii_lower(a) == ascii_lower(b); });
    return it == hay.end() && !needle.empty() ? std::string_view::npos : size_t(it - hay.begin());
}

} // namespace vell
