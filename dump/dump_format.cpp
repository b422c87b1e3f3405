#include "dump/dump_format.h"

#include <bit>
#include <algorithm>
#include <climits>
#include <cstring>

static_assert(std::endian::native == std::endian::little, "wide text is written as it lies in memory");

namespace vell {

namespace {

// The smallest item: caption size and an empty caption, hash, time and three absent formats.
constexpr uint64_t min_item_bytes = 4 + 1 + 4 + 8 + 4 + 4 + 4;
constexpr int32_t absent = -1;

bool put_u32(DumpSink& out, uint32_t v)
{
    unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                          static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
    return out.write(b, sizeof b);
}

bool put_i32(DumpSink& out, int32_t v)
{
    return put_u32(out, static_cast<uint32_t>(v));
}

bool put_u64(DumpSink& out, uint64_t v)
{
    unsigned char b[8];
    for (int i = 0; i < 8; ++i)
        b[i] = static_cast<unsigned char>(v >> (8 * i));
    return out.write(b, sizeof b);
}

// A size field, the bytes and a terminator of zero_width zero bytes.
// A text that outlives the sink's next flush may be borrowed; a temporary is copied.
enum class Lifetime { kept, temporary };

bool put_text(DumpSink& out, const void* data, size_t n, size_t zero_width, Lifetime bytes = Lifetime::kept)
{
    static const char zeros[2] = {0, 0};
    if (n > size_t(INT32_MAX) - zero_width)
        return false; // would not fit the 32-bit size field
    return put_i32(out, int32_t(n + zero_width)) &&
           (bytes == Lifetime::kept ? out.write_borrowed(data, n) : out.write(data, n)) && out.write(zeros, zero_width);
}

bool get_u32(DumpSource& in, uint32_t& v)
{
    unsigned char b[4];
    if (!in.read(b, sizeof b))
        return false;
    v = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    return true;
}

bool get_i32(DumpSource& in, int32_t& v)
{
    uint32_t u;
    if (!get_u32(in, u))
        return false;
    v = static_cast<int32_t>(u);
    return true;
}

bool get_u64(DumpSource& in, uint64_t& v)
{
    unsigned char b[8];
    if (!in.read(b, sizeof b))
        return false;
    v = 0;
    for (int i = 7; i >= 0; --i)
        v = v << 8 | b[i];
    return true;
}

using scratch_texts = EntryScratch;

// A size the rest of the file can hold, at least `least`.
bool fits(DumpSource& in, int32_t n, int32_t least)
{
    return n >= least && uint64_t(n) <= in.remaining();
}

// Reads a stored text of size n whose last zero_width bytes are its terminator.
template <class String>
bool get_string(DumpSource& in, int32_t n, String& s)
{
    constexpr size_t unit = sizeof(typename String::value_type);
    s.resize(size_t(n) / unit);
    if (!in.read(s.data(), size_t(n)))
        return false;
    s.resize(s.size() - 1); // the stored terminator
    return true;
}

// Reads a raw block of n bytes straight into out and rebuilds it there: cut
// at its first zero, or taken whole, then terminated.
bool get_block(DumpSource& in, int32_t n, bool wide, block& out)
{
    const size_t zero_width = wide ? 2 : 1;
    out.resize(size_t(n) + zero_width); // a well-formed block already ends in its terminator
    if (n > 0 && !in.read(out.data(), size_t(n)))
        return false;
    size_t keep = size_t(n);
    if (wide) {
        keep = keep / 2 * 2;
        for (size_t i = 0; i < keep; i += 2)
            if (out[i] == 0 && out[i + 1] == 0) {
                keep = i;
                break;
            }
    } else if (const void* z = std::memchr(out.data(), 0, keep)) {
        keep = size_t(static_cast<const char*>(z) - out.data());
    }
    out.resize(keep + zero_width); // an early zero: what follows it is given back
    std::fill(out.begin() + std::ptrdiff_t(keep), out.end(), char(0));
    return true;
}

// Reads a stored text of size n (its terminator included) into the reused
// scratch and then into the item: a view when it equals the block's own.
bool get_txt(DumpSource& in, int32_t n, entry& item, std::u16string& scratch)
{
    if (!get_string(in, n, scratch))
        return false;
    item.set_txt(scratch);
    return true;
}

bool get_htm(DumpSource& in, int32_t n, entry& item, std::string& scratch)
{
    if (!get_string(in, n, scratch))
        return false;
    item.set_htm(scratch);
    return true;
}

bool read_item(DumpSource& in, entry& item, scratch_texts& scratch)
{
    item = entry{}; // not clear_entry: its reading of the local time, an item each, is overwritten below

    int32_t n;
    // The caption comes first but is set last: whether it is kept depends on the text.
    if (!get_i32(in, n) || !fits(in, n, 1) || !get_string(in, n, scratch.caption))
        return false;
    uint64_t time_bits;
    if (!get_u32(in, item.hash) || !get_u64(in, time_bits))
        return false;
    item.time = std::bit_cast<double>(time_bits);

    if (!get_i32(in, n))
        return false;
    if (n != absent) {
        if (n % 2 != 0 || !fits(in, n, 0) || !get_block(in, n, true, item.txt_mem))
            return false;
        item.txt_ok = true;
        if (!get_i32(in, n) || n % 2 != 0 || !fits(in, n, 2) || !get_txt(in, n, item, scratch.txt))
            return false;
    }

    if (!get_i32(in, n))
        return false;
    if (n != absent) {
        if (!fits(in, n, 0) || !get_block(in, n, false, item.rtf_mem))
            return false;
        item.rtf_ok = true;
    }

    if (!get_i32(in, n))
        return false;
    if (n != absent) {
        if (!fits(in, n, 0) || !get_block(in, n, false, item.htm_mem))
            return false;
        item.htm_ok = true;
        if (!get_i32(in, n) || !fits(in, n, 1) || !get_htm(in, n, item, scratch.htm))
            return false;
    }
    item.set_caption(scratch.caption);
    return true;
}

// n bytes of in appended to out, once the rest of the file is known to hold them.
bool copy_bytes(DumpSource& in, size_t n, std::string& out)
{
    if (n > in.remaining())
        return false;
    const size_t at = out.size();
    out.resize(at + n);
    return in.read(out.data() + at, n);
}

bool copy_i32(DumpSource& in, int32_t& v, std::string& out)
{
    return get_i32(in, v) && (out.append(reinterpret_cast<const char*>(&v), sizeof v), true);
}

} // namespace

bool read_list_count(DumpSource& in, int32_t& count)
{
    return get_i32(in, count) && count >= 0 && uint64_t(count) <= in.remaining() / min_item_bytes;
}

// The checks of read_item on each size, in the same order.
bool copy_entry(DumpSource& in, std::string& out)
{
    int32_t n;
    if (!copy_i32(in, n, out) || !fits(in, n, 1) || !copy_bytes(in, size_t(n), out) || !copy_bytes(in, 4 + 8, out))
        return false;
    if (!copy_i32(in, n, out))
        return false;
    if (n != absent) {
        if (n % 2 != 0 || !fits(in, n, 0) || !copy_bytes(in, size_t(n), out) || !copy_i32(in, n, out) || n % 2 != 0 ||
            !fits(in, n, 2) || !copy_bytes(in, size_t(n), out))
            return false;
    }
    if (!copy_i32(in, n, out))
        return false;
    if (n != absent && (!fits(in, n, 0) || !copy_bytes(in, size_t(n), out)))
        return false;
    if (!copy_i32(in, n, out))
        return false;
    if (n != absent) {
        if (!fits(in, n, 0) || !copy_bytes(in, size_t(n), out) || !copy_i32(in, n, out) || !fits(in, n, 1) ||
            !copy_bytes(in, size_t(n), out))
            return false;
    }
    return true;
}

bool read_dump_header(DumpSource& in)
{
    char magic[dump_magic.size()];
    unsigned char version;
    return in.read(magic, sizeof magic) && std::string_view(magic, sizeof magic) == dump_magic &&
           in.read(&version, 1) && version == dump_version;
}

namespace {

bool read_list(DumpSource& in, entry_list& list, scratch_texts& scratch)
{
    int32_t count;
    if (!read_list_count(in, count))
        return false;
    list.reserve(size_t(count));
    for (int32_t i = 0; i < count; ++i) {
        entry item;
        if (!read_item(in, item, scratch))
            return false;
        list.push_back(make_item(std::move(item)));
    }
    return true;
}

} // namespace

bool write_entry(DumpSink& out, const entry& item)
{
    const std::string caption = caption_of(item);
    if (!put_text(out, caption.data(), caption.size(), 1, Lifetime::temporary) || !put_u32(out, item.hash) ||
        !put_u64(out, std::bit_cast<uint64_t>(item.time)))
        return false;

    if (item.txt_ok) {
        std::u16string_view units = block_wide_text(item.txt_mem);
        std::u16string_view text = item.txt();
        if (!put_text(out, units.data(), units.size() * 2, 2) || !put_text(out, text.data(), text.size() * 2, 2))
            return false;
    } else if (!put_i32(out, absent)) {
        return false;
    }

    if (item.rtf_ok) {
        std::string_view bytes = block_ansi_text(item.rtf_mem);
        if (!put_text(out, bytes.data(), bytes.size(), 1))
            return false;
    } else if (!put_i32(out, absent)) {
        return false;
    }

    if (item.htm_ok) {
        std::string_view bytes = block_ansi_text(item.htm_mem);
        std::string_view markup = item.htm();
        if (!put_text(out, bytes.data(), bytes.size(), 1) || !put_text(out, markup.data(), markup.size(), 1))
            return false;
    } else if (!put_i32(out, absent)) {
        return false;
    }
    return true;
}

bool write_dump(DumpSink& out, const entry_list& history, const entry_list& paste_list)
{
    if (!out.write(dump_magic.data(), dump_magic.size()) || !out.write(&dump_version, 1))
        return false;
    for (const auto* list : {&history, &paste_list}) {
        if (list->size() > size_t(INT32_MAX) || !put_i32(out, int32_t(list->size())))
            return false;
        for (const entry_ptr& item : *list)
            if (!write_entry(out, *item))
                return false;
    }
    return out.flush();
}

bool read_entry(DumpSource& in, entry& item)
{
    scratch_texts scratch;
    return read_item(in, item, scratch);
}

bool read_entry(DumpSource& in, entry& item, EntryScratch& scratch)
{
    return read_item(in, item, scratch);
}

std::optional<DumpLists> read_dump(DumpSource& in)
{
    if (!read_dump_header(in))
        return std::nullopt;

    DumpLists lists;
    scratch_texts scratch;
    if (!read_list(in, lists.history, scratch) || !read_list(in, lists.paste_list, scratch))
        return std::nullopt;
    return lists;
}

} // namespace vell
