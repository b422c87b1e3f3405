#include "core/clipboard_io.h"
#include "core/html_format.h"

#include "core/ascii.h"

#include <algorithm>

namespace vell {

FormatIds register_formats(Clipboard& cb)
{
    FormatIds ids;
    ids.html = cb.register_format("HTML Format");
    ids.rtf = cb.register_format("Rich Text Format");
    ids.mark1 = cb.register_format("VellichorandiumDummy1");
    ids.mark2 = cb.register_format("VellichorandiumDummy2");
    return ids;
}

std::string cut_html(std::string_view html_format)
{
    return std::string(html_markup(html_format));
}

void describe_entry(entry& e)
{
    std::string prefix;
    if (e.htm_ok && e.rtf_ok)
        prefix = "A";
    else if (e.htm_ok)
        prefix = "H";
    else if (e.rtf_ok)
        prefix = "R";
    if (!e.txt_ok) {
        e.caption = prefix;
        e.hash = 0;
        return;
    }
    std::string text = to_8bit(e.txt());
    e.caption = prefix + ":" + make_caption_text(text);
    std::string_view rtf = e.rtf_ok ? block_ansi_text(e.rtf_mem) : std::string_view();
    e.hash = text_hash_parts({text, e.htm(), rtf.substr(0, rtf.size() / 8)});
}

void read_clipboard(Clipboard& cb, const FormatIds& ids, int32_t max_str, entry& e)
{
    clear_entry(e);
    if (auto d = cb.get_data(ids.html))
        e.htm_ok = copy_ansi_limited(*d, e.htm_mem, false, max_str);
    if (auto d = cb.get_data(ids.rtf))
        e.rtf_ok = copy_ansi_limited(*d, e.rtf_mem, false, max_str);
    if (auto d = cb.get_data(CF_UNICODETEXT))
        e.txt_ok = copy_wide_limited_bytes(*d, e.txt_mem, false, max_str);
    cb.close();

    if (e.htm_ok)
        e.set_htm(html_markup(block_ansi_text(e.htm_mem)));
    if (e.txt_ok)
        e.set_txt(block_wide_text(e.txt_mem));
    describe_entry(e);
}

void trim_entry(entry& e)
{
    std::u16string_view t = e.txt();
    while (!t.empty() && t.front() <= 32)
        t.remove_prefix(1);
    while (!t.empty() && t.back() <= 32)
        t.remove_suffix(1);
    std::u16string text(t);
    block b;
    copy_wide_limited(text, b, true, 1);
    clear_entry(e);
    e.txt_ok = true;
    e.txt_mem = std::move(b);
    e.set_txt(text);
    describe_entry(e);
}

bool open_clipboard_retry(Clipboard& cb, bool for_write, const std::function<void(int)>& pause,
                          const std::function<void(const std::string&)>& message)
{
    for (int attempt = 0; attempt < 101; ++attempt) {
        if (for_write ? cb.open_for_write() : cb.open())
            return true;
        if (!cb.retry_helps())
            break;
        pause(50);
    }
    message(open_error_text);
    return false;
}

void write_entry_blocks(Clipboard& cb, const FormatIds& ids, const entry& e)
{
    cb.empty();
    if (e.htm_ok)
        cb.set_data(ids.html, to_global_block(e.htm_mem, e.htm_size()));
    if (e.rtf_ok)
        cb.set_data(ids.rtf, to_global_block(e.rtf_mem, e.rtf_size()));
    if (e.txt_ok)
        cb.set_data(CF_UNICODETEXT, to_global_block(e.txt_mem, e.txt_size()));
    cb.close();
}

} // namespace vell
