#pragma once
// Which of an item's formats each view shows, and what it loads: the first
// format in the view's order that the item has and that is not ignored.
//
//   order  text view   rich text view   HTML view
//   1      TXT         RTF              HTM  (template B)
//   2      HTM         TXT              TXT  (escaped, template A)
//   3      RTF         HTM              RTF  (source, template A)

#include "core/entry.h"

#include <string>

namespace vell {

enum class view_kind { text, rich, html };
enum class source { none, txt, htm, rtf };

// The three "Ignore TXT/RTF/HTM" switches.
struct ignore_switches {
    bool txt = false;
    bool rtf = false;
    bool htm = false;
};

// What a view is given. source::none: no format qualifies, and the view keeps
// what it showed before.
struct view_content {
    enum class payload {
        none,
        text_8bit, // text view: `bytes` (UTF-8, shown as they are), or `txt` as its UTF-8
        rtf,       // rich view: `bytes` is RTF source for read_rtf
        text_wide, // rich view: `text` or `txt`, for fill_plain_text in the rich font
        page,      // HTML view: `bytes` (or `txt` escaped) goes into a page by make_page(bytes, preformatted)
    };
    source from = source::none;
    payload kind = payload::none;
    std::string bytes;
    std::u16string text;
    // Where `from` is txt: the item's text itself, valid while the item lives.
    // It is not converted here, as a view shows only part of a large text.
    std::u16string_view txt;
    bool preformatted = false; // HTML view: template A (true) or B (false)
};

// The winning format only, for flags (txt_ok, htm_ok, rtf_ok) and switches.
source pick_source(view_kind view, bool txt_ok, bool htm_ok, bool rtf_ok, ignore_switches ignore);

// The winning format and the data the view loads from e.
view_content choose_content(view_kind view, const entry& e, ignore_switches ignore);

} // namespace vell
