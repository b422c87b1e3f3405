// The paste-list: Paste collects the clipboard, ALL joins every item back.
#include "core/clip_engine.h"
#include "core/html_format.h"
#include "core/text_digest.h"

namespace vell {

void ClipEngine::add_to_paste_list()
{
    mark_active_list(false);
    ui_.set_status(Outcome::working);
    const auto contents = readable_contents();
    if (!contents) {
        ui_.flash_status(Outcome::refused);
        return;
    }
    add_to_paste_list(contents_entry(*contents));
}

void ClipEngine::add_to_paste_list(entry e)
{
    if (!e.txt_ok) {
        ui_.flash_status(Outcome::no_text);
        return;
    }
    // The join uses only text and HTML, so the RTF block is not kept.
    if (e.rtf_ok) {
        e.rtf_ok = false;
        e.rtf_mem.clear();
    }
    // Text without HTML gets a fragment made from it, since the join reads HTML from each item.
    // The text is converted after trim_entry, so the fragment follows what that call left in the
    // entry.
    if (!e.htm_ok) {
        trim_entry(e);
        e.htm_ok = true;
        const std::string utf8 = to_8bit(e.txt());
        copy_ansi_limited(make_html_format(utf8), e.htm_mem, true, 1);
        // ">" and the text: the end of the comment before the fragment and the fragment.
        e.set_htm(">" + utf8);
        // The item keeps this complemented hash, and the repeat check below compares it.
        e.hash = ~e.hash;
    }
    // Only the last item is compared, and by hash alone, so the same contents can be stored again
    // once another item lies between.
    if (!paste_list_.empty() && paste_list_.back()->hash == e.hash) {
        ui_.flash_status(Outcome::repeat);
        return;
    }
    e.set_caption(paste_caption(e));
    // e is moved from here; what follows reads the stored item instead.
    paste_list_.push_back(make_item(std::move(e)));
    ui_.paste_box().append_line(paste_list_.back());
    if (journal_)
        journal_->appended(ListId::paste, paste_list_.back());
    ui_.flash_status(Outcome::new_item);
}

JoinedClip join_paste_list(const entry_list& items, int32_t all_type)
{
    // Measure first so both strings grow once, whatever the list's length.
    std::vector<std::string> stamps;
    size_t text_len = 0, html_len = 0;
    std::vector<std::string_view> fragments;
    fragments.reserve(items.size());
    for (auto& item : items) {
        const entry& e = *item;
        // The fragments are views, so items must stay alive and unchanged until the second loop
        // has copied them.
        fragments.push_back(cut_fragment(e.htm()));
        text_len += e.txt().size() + 2;
        html_len += fragments.back().size() + 6;
        if (all_type == 3) {
            stamps.push_back(time_text(e.time));
            // Four units cover the bullet, its space and the line end. The HTML around a stamp
            // takes 27 characters, within the 30 allowed.
            text_len += stamps.back().size() + 4;
            html_len += stamps.back().size() + 30;
        }
    }
    JoinedClip out;
    out.text.reserve(text_len);
    out.html.reserve(html_len);
    for (size_t i = 0; i < items.size(); ++i) {
        const entry& e = *items[i];
        if (all_type == 3) {
            out.text += u"\u2022 ";
            out.text += from_8bit(stamps[i]);
            out.text += u"\r\n";
            out.html += "&bull; <U><I>";
            out.html += stamps[i];
            out.html += "</I></U><BR />";
        }
        out.text += e.txt();
        out.html += fragments[i];
        // Types 2 and 3 end each item with a line break, the last one included; with other types
        // the items run together with nothing between them.
        if (all_type == 2 || all_type == 3) {
            out.text += u"\r\n";
            out.html += "<BR />";
        }
    }
    return out;
}

void ClipEngine::put_all()
{
    mark_active_list(false);
    ui_.set_status(Outcome::working);
    // An empty list is not refused: both joined strings are then empty, and the entry is put all
    // the same.
    JoinedClip joined = join_paste_list(paste_list_, limits_.all_type);
    entry e;
    clear_entry(e);
    e.htm_ok = true;
    e.txt_ok = true;
    copy_ansi_limited(make_html_format(joined.html), e.htm_mem, true, 1);
    copy_wide_limited(joined.text, e.txt_mem, true, 1);
    e.set_htm(joined.html);
    e.set_txt(joined.text);
    put_entry_on_clipboard(e);
    ui_.flash_status(Outcome::new_item);
}

} // namespace vell
