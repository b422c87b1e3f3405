#pragma once
// The "HTML Format" clipboard block: a header of byte offsets, then a small
// document around the fragment; and the cuts that take markup out of it.

#include <string>
#include <string_view>
#include <vector>

namespace vell {

// The block for a fragment of n bytes: a 105-byte header (StartHTML 105,
// EndHTML n + 177, StartFragment 141, EndFragment n + 141), then
// <html>, <body>, the fragment between its comments, </body>, </html>,
// every line ended by CR LF; n + 179 bytes in all.
std::string make_html_format(std::string_view fragment);
// The same block appended to out, followed by one zero byte; out grows once.
void append_html_format(std::vector<char>& out, std::string_view fragment);

// The fragment that a block's own header points at (StartFragment up to
// EndFragment). A block whose header is missing or broken is returned whole.
// Only the text before the block's first zero byte counts.
std::string_view html_format_fragment(std::string_view block);

// The markup of a block: what follows the first "<html" (any case) up to the
// first "</html>" after it; empty with a null data() when either is missing.
// An item's htm.
std::string_view html_markup(std::string_view html_format);

// The text between the first "<!--StartFragment-->" and the first
// "<!--EndFragment-->" after it; the whole input when either is missing.
std::string_view cut_fragment(std::string_view html);

// Where markup lies in a block (up to its first zero), looked for only at the
// places this program's items cut it from: html_markup, the fragment, or the
// fragment with the '>' before it. Empty with a null data() when elsewhere.
std::string_view markup_in_block(std::string_view block, std::string_view markup);

} // namespace vell
