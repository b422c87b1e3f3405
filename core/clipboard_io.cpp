#include "core/clipboard_io.h"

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

void describe_entry(entry& e, const text_digest* digest)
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
    // The text's UTF-8 is never built whole: a large text would be copied twice more.
    text_digest own;
    if (!digest) {
        own = digest_text(e.txt());
        digest = &own;
    }
    e.caption = prefix + ":" + make_caption_text(digest->head);
    std::string_view rtf = e.rtf_ok ? block_ansi_text(e.rtf_mem) : std::string_view();
    e.hash = text_hash_parts(digest->crc, {e.htm(), rtf.substr(0, rtf.size() / 8)});
}

// A block taken over from the clipboard, kept as it is where copying would
// give the same bytes: one terminator (of `unit` zero bytes) at its very end.
static bool take_limited(Clipboard& cb, format_id id, size_t unit, int32_t max_str, block& out)
{
    block got;
    if (!cb.take_data(id, got))
        return false;
    const size_t units = got.size() / unit;
    const std::string_view bytes(got.data(), got.size());
    const size_t first_zero = unit == 2 ? first_zero_unit(bytes) : std::min(bytes.find('\0'), units);
    if (first_zero + 1 != units || got.size() % unit != 0)
        return unit == 2 ? copy_wide_limited_bytes(bytes, out, false, max_str)
                         : copy_ansi_limited(bytes, out, false, max_str);
    if (int64_t(first_zero) + 1 > size_limit(max_str)) {
        out.clear();
        return false;
    }
    out = std::move(got);
    return true;
}

void read_clipboard(Clipboard& cb, const FormatIds& ids, int32_t max_str, entry& e)
{
    clear_entry(e);
    e.htm_ok = take_limited(cb, ids.html, 1, max_str, e.htm_mem);
    e.rtf_ok = take_limited(cb, ids.rtf, 1, max_str, e.rtf_mem);
    e.txt_ok = take_limited(cb, CF_UNICODETEXT, 2, max_str, e.txt_mem);
    std::optional<text_digest> digest;
    if (const text_digest* d = e.txt_ok ? cb.txt_digest() : nullptr)
        digest = *d;
    cb.close();

    if (e.htm_ok)
        e.set_htm(html_markup(block_ansi_text(e.htm_mem)));
    if (e.txt_ok)
        e.set_txt(block_wide_text(e.txt_mem));
    describe_entry(e, digest ? &*digest : nullptr);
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

std::vector<OfferedBlock> offered_blocks(const entry& e)
{
    std::vector<OfferedBlock> blocks;
    if (e.htm_ok)
        blocks.push_back({BlockKind::htm, to_global_block(e.htm_mem, e.htm_size())});
    if (e.rtf_ok)
        blocks.push_back({BlockKind::rtf, to_global_block(e.rtf_mem, e.rtf_size())});
    if (e.txt_ok)
        blocks.push_back({BlockKind::txt, to_global_block(e.txt_mem, e.txt_size())});
    return blocks;
}

} // namespace vell
