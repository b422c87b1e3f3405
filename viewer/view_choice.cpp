/*
 * Decides which of an item's formats a view shows and packs the data for it. A view's preference
 * order is walked until a format is both present and not ignored; the winner and the view together
 * then set the payload kind and the one data field that is filled. TXT travels as a view into the
 * item, while the other formats are copied into the result.
 */
#include "viewer/view_choice.h"

#include "core/html_format.h"

#include <array>

namespace vell {

namespace {

constexpr std::array<source, 3> order(view_kind view)
{
    switch (view) {
    case view_kind::text: return {source::txt, source::htm, source::rtf};
    case view_kind::rich: return {source::rtf, source::txt, source::htm};
    // Leaves the switch so that the final return also covers this view.
    case view_kind::html: break;
    }
    return {source::htm, source::txt, source::rtf};
}

} // namespace

source pick_source(view_kind view, bool txt_ok, bool htm_ok, bool rtf_ok, ignore_switches ignore)
{
    // For the text view with no TXT, and with HTM present but ignored, the first two candidates
    // fail and RTF wins if present.
    for (source s : order(view)) {
        const bool qualifies = s == source::txt   ? txt_ok && !ignore.txt
                               : s == source::htm ? htm_ok && !ignore.htm
                                                  : rtf_ok && !ignore.rtf;
        if (qualifies)
            return s;
    }
    return source::none;
}

view_content choose_content(view_kind view, const entry& e, ignore_switches ignore)
{
    using payload = view_content::payload;
    view_content c;
    c.from = pick_source(view, e.txt_ok, e.htm_ok, e.rtf_ok, ignore);
    // The kind stays none and the data fields stay empty.
    if (c.from == source::none)
        return c;
    const std::string_view rtf_source = block_ansi_text(e.rtf_mem);

    switch (view) {
    case view_kind::text:
        c.kind = payload::text_8bit;
        if (c.from == source::txt)
            c.txt = e.txt();
        else if (c.from == source::htm)
            c.bytes = cut_fragment(e.htm());
        else
            c.bytes = rtf_source;
        break;
    case view_kind::rich:
        if (c.from == source::rtf) {
            c.kind = payload::rtf;
            c.bytes = rtf_source;
        } else {
            c.kind = payload::text_wide;
            if (c.from == source::txt)
                c.txt = e.txt();
            else
                c.text = from_8bit("<html " + std::string(e.htm()));
        }
        break;
    case view_kind::html:
        c.kind = payload::page;
        // Only HTM is loaded as markup; TXT and RTF source are shown as literal text.
        c.preformatted = c.from != source::htm;
        if (c.from == source::htm)
            c.bytes = e.htm();
        else if (c.from == source::txt)
            c.txt = e.txt();
        else
            c.bytes = rtf_source;
        break;
    }
    return c;
}

} // namespace vell
