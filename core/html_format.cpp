/*
 * Builds the "HTML Format" block around a fragment and cuts markup back out of such blocks. Both
 * builders share one header routine, whose offsets depend on the exact lengths of the two constant
 * strings around the fragment. The readers return views into the block they are given, so it must
 * outlive the result; markup_in_block tries those same cuts to find where a known markup lies.
 */
#include "core/html_format.h"

#include "core/ascii.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>

namespace vell {

namespace {

// These 36 bytes follow the 105-byte header, which puts the fragment at 141. Changing either
// string means changing the numbers in html_format_header.
constexpr std::string_view before_fragment = "<html>\r\n<body>\r\n<!--StartFragment-->";
constexpr std::string_view after_fragment = "<!--EndFragment-->\r\n</body>\r\n</html>\r\n";

size_t html_format_header(char (&header)[160], size_t n)
{
    const auto len = static_cast<long long>(n);
    // Ten padded digits keep the header at 105 bytes whatever the fragment's length, up to offsets
    // of ten digits. For n = 5, EndFragment is 146 and EndHTML 182, which leaves out the final CR
    // LF.
    return size_t(std::snprintf(header, sizeof header,
                                "Version:0.9\r\n"
                                "StartHTML:%010lld\r\n"
                                "EndHTML:%010lld\r\n"
                                "StartFragment:%010lld\r\n"
                                "EndFragment:%010lld\r\n",
                                105LL, len + 177, 141LL, len + 141));
}

} // namespace

std::string make_html_format(std::string_view fragment)
{
    char header[160];
    const size_t len = html_format_header(header, fragment.size());
    std::string out;
    // One more byte: most callers end the block with a zero.
    out.reserve(len + before_fragment.size() + fragment.size() + after_fragment.size() + 1);
    out.append(header, len);
    out.append(before_fragment);
    out.append(fragment);
    out.append(after_fragment);
    return out;
}

void append_html_format(std::vector<char>& out, std::string_view fragment)
{
    char header[160];
    const size_t len = html_format_header(header, fragment.size());
    // May move out's storage, so fragment must not be a view into out.
    out.reserve(out.size() + len + before_fragment.size() + fragment.size() + after_fragment.size() + 1);
    out.insert(out.end(), header, header + len);
    out.insert(out.end(), before_fragment.begin(), before_fragment.end());
    out.insert(out.end(), fragment.begin(), fragment.end());
    out.insert(out.end(), after_fragment.begin(), after_fragment.end());
    out.push_back('\0');
}

// A header value: decimal digits only (blanks around allowed), no sign, no overflow.
static std::optional<size_t> offset_value(std::string_view v)
{
    while (!v.empty() && v.front() == ' ')
        v.remove_prefix(1);
    while (!v.empty() && v.back() == ' ')
        v.remove_suffix(1);
    // Eighteen digits fit a 64-bit size_t, so the sum below cannot overflow. Leading zeros count:
    // " 0000000141" gives 141.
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
    // Without a header the text up to the first zero byte is taken as the fragment.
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
        // A repeated name replaces the earlier value, and a malformed repeat clears it, which
        // makes the function return the whole text.
        if (name == "StartFragment")
            start = offset_value(value);
        else if (name == "EndFragment")
            end = offset_value(value);
        pos = eol;
        // Skipping the whole run of line ends means the next line is never empty, so every pass
        // moves pos forward, whether lines end in CR, LF or both.
        while (pos < block.size() && (block[pos] == '\r' || block[pos] == '\n'))
            ++pos;
    }
    // Equal offsets are valid and give an empty fragment with a non-null data().
    if (!start || !end || *start > *end || *end > block.size())
        return block;
    return block.substr(*start, *end - *start);
}

namespace {

size_t find_from(std::string_view hay, std::string_view needle, size_t from, bool any_case)
{
    return any_case ? ascii_ifind(hay, needle, from) : hay.find(needle, from);
}

// The text after the first `open` up to the first `close` after it.
std::optional<std::string_view> cut_between(std::string_view text, std::string_view open, std::string_view close,
                                            bool any_case)
{
    const size_t start = find_from(text, open, 0, any_case);
    if (start == std::string_view::npos)
        return std::nullopt;
    // Searching from behind the opening marker ignores a closing one that comes earlier.
    const size_t from = start + open.size();
    const size_t end = find_from(text, close, from, any_case);
    if (end == std::string_view::npos)
        return std::nullopt;
    return text.substr(from, end - from);
}

} // namespace

std::string_view html_markup(std::string_view html_format)
{
    // The cut starts right after "<html", so the rest of that tag stays in:
    // "<html><b>x</b></html>" gives "><b>x</b>".
    return cut_between(html_format, "<html", "</html>", true).value_or(std::string_view());
}

std::string_view cut_fragment(std::string_view html)
{
    return cut_between(html, "<!--StartFragment-->", "<!--EndFragment-->", false).value_or(html);
}

std::string_view markup_in_block(std::string_view block, std::string_view markup)
{
    block = block.substr(0, block.find('\0'));
    if (block.empty() || markup.empty())
        return {};
    // The data() test tells a missing tag from markup that was found.
    if (std::string_view cut = html_markup(block); cut.data() && cut == markup)
        return cut;
    std::string_view fragment = html_format_fragment(block);
    // Tries the fragment widened by one byte to the left. The pointer comparison ensures that this
    // byte still lies inside the block before it is read.
    if (fragment.size() + 1 == markup.size() && fragment.data() > block.data() && fragment.data()[-1] == '>') {
        std::string_view wider(fragment.data() - 1, markup.size());
        if (wider == markup)
            return wider;
    }
    // Returns the block's own bytes rather than the caller's, so that entry::set_htm can turn the
    // position into an offset.
    if (fragment.data() && fragment == markup)
        return fragment;
    return {};
}

} // namespace vell
