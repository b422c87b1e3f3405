/*
 * Translates between clipboard blocks and the format names and bytes exchanged with other
 * programs. For reading, two name tables drive both the sorting of a name into a kind and the
 * choice of the name to request; that name then tells make_block_sink() which text encoding to
 * decode. For writing, the add_offered functions each append to the caller's list, cutting the
 * block at its terminating zero.
 */
#include "platform/clipboard_formats.h"

#include "core/entry.h"
#include "core/html_format.h"

#include <cstring>

namespace vell {

namespace {

// Order is preference for source_name(), while kind_of() only tests membership, so a name added
// here changes both.
constexpr std::string_view text_names[] = {"UTF8_STRING", "text/plain;charset=utf-8", "text/plain", "STRING"};
constexpr std::string_view rtf_names[] = {mime_text_rtf, mime_application_rtf, "text/richtext"};

std::string_view up_to_zero(std::string_view s)
{
    if (const void* z = std::memchr(s.data(), 0, s.size()))
        return s.substr(0, size_t(static_cast<const char*>(z) - s.data()));
    return s;
}

// The outer loop runs over the choices, so their order wins over the owner's: with "STRING" and
// "text/plain" offered in that order, text_names gives "text/plain".
template <size_t N>
std::optional<std::string> first_offered(const std::string_view (&choices)[N], const std::vector<std::string>& offered)
{
    for (std::string_view c : choices)
        for (const std::string& o : offered)
            if (o == c)
                return o;
    return std::nullopt;
}

template <size_t N>
bool one_of(std::string_view name, const std::string_view (&choices)[N])
{
    for (std::string_view c : choices)
        if (name == c)
            return true;
    return false;
}

} // namespace

clip_kind kind_of(std::string_view name)
{
    if (one_of(name, text_names))
        return clip_kind::txt;
    if (name == mime_text_html)
        return clip_kind::htm;
    if (one_of(name, rtf_names))
        return clip_kind::rtf;
    return clip_kind::none;
}

std::optional<std::string> source_name(clip_kind kind, const std::vector<std::string>& offered)
{
    static constexpr std::string_view html_names[] = {mime_text_html};
    switch (kind) {
    case clip_kind::txt: return first_offered(text_names, offered);
    case clip_kind::htm: return first_offered(html_names, offered);
    case clip_kind::rtf: return first_offered(rtf_names, offered);
    case clip_kind::none: break;
    }
    return std::nullopt;
}

bool is_latin1_text(std::string_view name)
{
    return name == "STRING";
}

// Zeros are stripped only at the end, mixed with blanks in any order: " secret\n\0" matches, a
// leading zero does not. The comparison is case-sensitive.
bool is_secret_hint(std::string_view value)
{
    while (!value.empty() && (value.back() == '\0' || value.back() == ' ' || value.back() == '\t' ||
                              value.back() == '\n' || value.back() == '\r'))
        value.remove_suffix(1);
    while (!value.empty() &&
           (value.front() == ' ' || value.front() == '\t' || value.front() == '\n' || value.front() == '\r'))
        value.remove_prefix(1);
    return value == "secret";
}

void add_offered_txt(std::vector<OfferedFormat>& out, std::string_view utf16le_block)
{
    std::u16string text;
    text.reserve(utf16le_block.size() / 2);
    // An odd last byte is ignored, and a block without a zero unit is taken to its end.
    for (size_t i = 0; i + 1 < utf16le_block.size(); i += 2) {
        // Low byte first: E9 00 gives 0x00E9. Without the unsigned casts, a negative char would
        // spread its sign into the high byte.
        const char16_t unit = char16_t(static_cast<unsigned char>(utf16le_block[i]) |
                                       static_cast<unsigned char>(utf16le_block[i + 1]) << 8);
        if (unit == 0)
            break;
        text.push_back(unit);
    }
    out.push_back({"text/plain", to_8bit(text)});
}

void add_offered_htm(std::vector<OfferedFormat>& out, std::string_view block)
{
    out.push_back({std::string(mime_text_html), std::string(html_format_fragment(block))});
}

void add_offered_rtf(std::vector<OfferedFormat>& out, std::string_view block)
{
    std::string rtf(up_to_zero(block));
    // Copied here because the next line moves the string away.
    out.push_back({std::string(mime_text_rtf), rtf});
    out.push_back({std::string(mime_application_rtf), std::move(rtf)});
}

} // namespace vell
