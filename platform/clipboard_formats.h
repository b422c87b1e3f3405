#pragma once
// How the three text formats map to the MIME types and target names that
// owners offer on this desktop, both ways, and the password managers' mark.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vell {

enum class clip_kind { none, txt, htm, rtf };

inline constexpr std::string_view mime_text_html = "text/html";
inline constexpr std::string_view mime_text_rtf = "text/rtf";
inline constexpr std::string_view mime_application_rtf = "application/rtf";
inline constexpr std::string_view secret_hint_name = "x-kde-passwordManagerHint";

// Which of the three a format name stands for.
clip_kind kind_of(std::string_view name);

// The name to read a kind from, chosen among what the owner offers; nullopt
// when it offers none. TXT prefers UTF-8 (UTF8_STRING, text/plain;charset=utf-8,
// text/plain), then Latin-1 (STRING); RTF prefers text/rtf, then
// application/rtf, then text/richtext.
std::optional<std::string> source_name(clip_kind kind, const std::vector<std::string>& offered);
// True when a TXT source name carries Latin-1 rather than UTF-8.
bool is_latin1_text(std::string_view name);

// A password manager's mark: "secret", give or take trailing zeros and blanks.
bool is_secret_hint(std::string_view value);

// One format this program offers on a write.
struct OfferedFormat {
    std::string mime;
    std::string bytes;
};

// What goes out for an offered block: TXT (UTF-16LE) as UTF-8
// text/plain; an HTML Format block as text/html holding its fragment; RTF as
// text/rtf and application/rtf. Terminating zeros are not sent.
void add_offered_txt(std::vector<OfferedFormat>& out, std::string_view utf16le_block);
void add_offered_htm(std::vector<OfferedFormat>& out, std::string_view block);
void add_offered_rtf(std::vector<OfferedFormat>& out, std::string_view block);

} // namespace vell
