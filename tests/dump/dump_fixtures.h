#pragma once
// Items and byte strings shared by the dump tests and the fuzz driver.

#include "core/entry.h"
#include "dump/dump_format.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vell::test {

struct item_fields {
    std::string caption;
    uint32_t hash = 0;
    double time = 0;
    std::optional<std::u16string> txt;
    std::optional<std::string> rtf;
    std::optional<std::string> htm_block; // the "HTML Format" block
    std::string htm;                      // its cut markup
};

// An item as capture builds it: blocks cut at their first zero and terminated.
inline entry make_entry(const item_fields& s)
{
    entry e;
    e.hash = s.hash;
    e.time = s.time;
    if (s.txt) {
        e.txt_ok = true;
        copy_wide_limited(*s.txt, e.txt_mem, true, 0);
        e.set_txt(*s.txt);
    }
    if (s.rtf) {
        e.rtf_ok = true;
        copy_ansi_limited(*s.rtf, e.rtf_mem, true, 0);
    }
    if (s.htm_block) {
        e.htm_ok = true;
        copy_ansi_limited(*s.htm_block, e.htm_mem, true, 0);
        e.set_htm(s.htm);
    }
    e.set_caption(s.caption);
    return e;
}

inline entry_ptr make_item(const item_fields& s)
{
    return make_item(make_entry(s));
}

// Little-endian field builders for files written by hand.
inline std::string le32(int64_t v)
{
    auto u = static_cast<uint32_t>(v);
    return {char(u), char(u >> 8), char(u >> 16), char(u >> 24)};
}

inline std::string le64(double d)
{
    auto u = std::bit_cast<uint64_t>(d);
    std::string s;
    for (int i = 0; i < 8; ++i)
        s.push_back(char(u >> (8 * i)));
    return s;
}

inline std::string utf16le(std::u16string_view s)
{
    std::string out;
    for (char16_t c : s) {
        out.push_back(char(c & 0xFF));
        out.push_back(char(c >> 8));
    }
    return out;
}

// The first field in which two items differ, or "" when they are equal.
inline std::string first_difference(const entry& a, const entry& b)
{
    if (a.txt_ok != b.txt_ok || a.rtf_ok != b.rtf_ok || a.htm_ok != b.htm_ok)
        return "flags";
    if (a.txt_mem != b.txt_mem || a.txt_size() != b.txt_size())
        return "txt_mem";
    if (a.rtf_mem != b.rtf_mem || a.rtf_size() != b.rtf_size())
        return "rtf_mem";
    if (a.htm_mem != b.htm_mem || a.htm_size() != b.htm_size())
        return "htm_mem";
    if (a.txt() != b.txt())
        return "txt";
    if (a.htm() != b.htm())
        return "htm";
    if (caption_of(a) != caption_of(b))
        return "caption";
    if (a.hash != b.hash)
        return "hash";
    if (std::bit_cast<uint64_t>(a.time) != std::bit_cast<uint64_t>(b.time))
        return "time";
    return {};
}

inline std::string first_difference(const entry_list& a, const entry_list& b)
{
    if (a.size() != b.size())
        return "count " + std::to_string(a.size()) + " vs " + std::to_string(b.size());
    for (size_t i = 0; i < a.size(); ++i)
        if (auto d = first_difference(*a[i], *b[i]); !d.empty())
            return "item " + std::to_string(i) + ": " + d;
    return {};
}

inline std::string first_difference(const DumpLists& a, const DumpLists& b)
{
    if (auto d = first_difference(a.history, b.history); !d.empty())
        return "history " + d;
    if (auto d = first_difference(a.paste_list, b.paste_list); !d.empty())
        return "paste-list " + d;
    return {};
}

// What every block read from a file must look like: present exactly when its
// flag is set, ending in its terminator and holding no earlier one.
inline std::string block_fault(const entry& e)
{
    auto ansi_ok = [](const block& b) {
        return !b.empty() && b.back() == 0 && std::find(b.begin(), b.end() - 1, 0) == b.end() - 1;
    };
    auto wide_ok = [](const block& b) {
        if (b.size() < 2 || b.size() % 2 != 0)
            return false;
        for (size_t i = 0; i < b.size(); i += 2)
            if (b[i] == 0 && b[i + 1] == 0)
                return i == b.size() - 2;
        return false;
    };
    if (e.txt_ok ? !wide_ok(e.txt_mem) : !e.txt_mem.empty())
        return "txt_mem";
    if (e.rtf_ok ? !ansi_ok(e.rtf_mem) : !e.rtf_mem.empty())
        return "rtf_mem";
    if (e.htm_ok ? !ansi_ok(e.htm_mem) : !e.htm_mem.empty())
        return "htm_mem";
    if (!e.txt_ok && !e.txt().empty())
        return "txt";
    if (!e.htm_ok && !e.htm().empty())
        return "htm";
    return {};
}

inline const std::string header = std::string(".Vellichorandium") + '\0';

} // namespace vell::test
