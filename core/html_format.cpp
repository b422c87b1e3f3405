#include "core/html_format.h"

#include <cstdio>
#include <cstring>
#include <optional>

namespace vell {

std::string make_html_format(std::string_view fragment)
{
    const long long n = static_cast<long long>(fragment.size());
    char header[160];
    int len = std::snprintf(header, sizeof header,
                            "Version:0.9\r\n"
                            "StartHTML:%010lld\r\n"
                            "EndHTML:%010lld\r\n"
                            "StartFragment:%010lld\r\n"
                            "EndFragment:%010lld\r\n",
                            105LL, n + 177, 141LL, n + 141);
    static constexpr std::string_view before = "<html>\r\n<body>\r\n<!--StartFragment-->";
    static constexpr std::string_view after = "<!--EndFragment-->\r\n</body>\r\n</html>\r\n";
    std::string out;
    out.reserve(size_t(len) + before.size() + fragment.size() + after.size());
    out.append(header, size_t(len));
    out.append(before);
    out.append(fragment);
    out.append(after);
    return out;
}

// A header value: decimal digits only (blanks around allowed), no sign, no overflow.
static std::optional<size_t> offset_value(std::string_view v)
{
    while (!v.empty() && v.front() == ' ')
        v.remove_prefix(1);
    while (!v.empty() && v.back() == ' ')
        v.remove_suffix(1);
    if (v.empty() || v.size() > 18)
        return std::nullopt;
    size_t n = 0;
    for (char c : v) {
        if (c < '0' || c > '9')
            return std::nullopt;
        n = n * 10 + size_t(c - '0');
    }
    return n;
}

std::string_view html_format_fragment(std::string_view block)
{
    if (const void* z = std::memchr(block.data(), 0, block.size()))
        block = block.substr(0, size_t(static_cast<const char*>(z) - block.data()));
    if (!block.starts_with("Version:"))
        return block;

    std::optional<size_t> start, end;
    size_t pos = 0;
    // Header lines run up to the markup; each is "Name:value".
    while (pos < block.size() && block[pos] != '<') {
        size_t eol = block.find_first_of("\r\n", pos);
        if (eol == std::string_view::npos)
            eol = block.size();
        std::string_view line = block.substr(pos, eol - pos);
        size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            break;
        std::string_view name = line.substr(0, colon), value = line.substr(colon + 1);
        if (name == "StartFragment")
            start = offset_value(value);
        else if (name == "EndFragment")
            end = offset_value(value);
        pos = eol;
        while (pos < block.size() && (block[pos] == '\r' || block[pos] == '\n'))
            ++pos;
    }
    if (!start || !end || *start > *end || *end > block.size())
        return block;
    return block.substr(*start, *end - *start);
}

} // namespace vell
