/*
 * Turns clipboard contents into an entry, and an entry's blocks back into an offer. Both snapshot
 * readers run fill_entry, which takes each block under the size limit, derives markup and text
 * from the stored blocks and builds the caption and hash last; they differ only in whether blocks
 * may be moved out. trim_entry rebuilds an entry from its text alone and describes it anew.
 */
#include "core/clipboard_io.h"

#include <algorithm>
#include <utility>

namespace vell {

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
        e.set_caption(prefix);
        e.hash = 0;
        return;
    }
    // The text's UTF-8 is never built whole: a large text would be copied twice more.
    text_digest own;
    if (!digest) {
        own = digest_text(e.txt());
        digest = &own;
    }
    e.set_caption(prefix + ":" + make_caption_text(digest->head));
    std::string_view rtf = e.rtf_ok ? block_ansi_text(e.rtf_mem) : std::string_view();
    // Only the first eighth of the RTF text is hashed, 100 bytes of 800, so items that differ
    // later in their RTF share a hash. Equal hashes therefore do not prove equal blocks.
    e.hash = text_hash_parts(digest->crc, {e.htm(), rtf.substr(0, rtf.size() / 8)});
}

namespace {

// A block of the contents, taken as it is where cutting it would give the
// same bytes: one terminator (of `unit` zero bytes) at its very end. Moved
// from when `in` is an rvalue (a 16 MiB text is not copied again).
template <class Block>
bool take_limited(Block&& in, size_t unit, int32_t max_str, block& out)
{
    if (!in)
        return false;
    const block& got = *in;
    const size_t units = got.size() / unit;
    const std::string_view bytes(got.data(), got.size());
    const size_t first_zero = unit == 2 ? first_zero_unit(bytes) : std::min(bytes.find('\0'), units);
    // "abc" and one zero byte make 4 units with the first zero at 3, so the block is taken whole.
    // A second zero, a missing one or an odd byte in wide text goes through the copying path.
    if (first_zero + 1 != units || got.size() % unit != 0)
        return unit == 2 ? copy_wide_limited_bytes(bytes, out, false, max_str)
                         : copy_ansi_limited(bytes, out, false, max_str);
    // The terminator counts towards the limit.
    if (int64_t(first_zero) + 1 > size_limit(max_str)) {
        out.clear();
        return false;
    }
    out = *std::forward<Block>(in);
    return true;
}

template <class Snapshot>
void fill_entry(Snapshot&& s, int32_t max_str, entry& e)
{
    clear_entry(e);
    if (s.secret) {
        describe_entry(e);
        return;
    }
    e.htm_ok = take_limited(std::forward<Snapshot>(s).htm, 1, max_str, e.htm_mem);
    e.rtf_ok = take_limited(std::forward<Snapshot>(s).rtf, 1, max_str, e.rtf_mem);
    e.txt_ok = take_limited(std::forward<Snapshot>(s).txt, 2, max_str, e.txt_mem);
    if (e.htm_ok)
        e.set_htm(html_markup(block_ansi_text(e.htm_mem)));
    if (e.txt_ok)
        e.set_txt(block_wide_text(e.txt_mem));
    // Comes last because the hash reads the text and markup set above. The ready digest is used
    // only if the text was accepted.
    describe_entry(e, e.txt_ok && s.txt_digest ? &*s.txt_digest : nullptr);
}

} // namespace

void read_snapshot(const ClipboardSnapshot& s, int32_t max_str, entry& e)
{
    fill_entry(s, max_str, e);
}

void take_snapshot(ClipboardSnapshot& s, int32_t max_str, entry& e)
{
    fill_entry(std::move(s), max_str, e);
}

void trim_entry(entry& e)
{
    std::u16string_view t = e.txt();
    while (!t.empty() && t.front() <= 32)
        t.remove_prefix(1);
    while (!t.empty() && t.back() <= 32)
        t.remove_suffix(1);
    // An own copy, since t views e's text, which clear_entry is about to drop.
    std::u16string text(t);
    block b;
    copy_wide_limited(text, b, true, 1);
    clear_entry(e);
    e.txt_ok = true;
    e.txt_mem = std::move(b);
    e.set_txt(text);
    describe_entry(e);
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
