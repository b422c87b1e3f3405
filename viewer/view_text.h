#pragma once
// What the views make of an item's text. Wrapping a line costs time that
// grows with the square of its length, and even unwrapped Qt lays a line out
// whole: a text holding a very long line is shown unwrapped, and only up to
// its first characters, ending in an ellipsis. A large text is converted only
// as far as it is shown.

#include <QString>
#include <string>
#include <string_view>

namespace vell {

struct view_limits {
    qsizetype wrap = 10000;    // a longer line is shown unwrapped
    qsizetype shown = 1 << 20; // a text with such a line is cut to this many characters (bytes in a page)
};

// True when a line (up to LF) is longer than limits.wrap.
bool has_long_line(QStringView text, view_limits limits = {});

struct plain_view_text {
    QString text;
    bool long_line = false; // show it unwrapped
};

// The text view's text: the UTF-8 given, or the item's text as its UTF-8
// reads back; CR LF as LF; cut as above.
plain_view_text text_view_text(std::string_view utf8, view_limits limits = {});
plain_view_text text_view_text(std::u16string_view text, view_limits limits = {});

// The rich text view's plain text: the text as it is, cut as above. Where it
// is not cut, the result is text itself (no copy).
std::u16string_view rich_view_text(std::u16string_view text, std::u16string& cut, view_limits limits = {});

// Preformatted page text (escaped text or RTF source) with a long line: cut
// at a character boundary and never inside an entity.
void cut_page_text(std::string& bytes, view_limits limits = {});
// The page text for an item's text: its UTF-8 escaped, then cut as above.
std::string page_view_text(std::u16string_view text, view_limits limits = {});

} // namespace vell
