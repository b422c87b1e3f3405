#include "core/text_search.h"

#include <QChar>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>

namespace vell {

namespace {

constexpr size_t stop_check_units = size_t(1) << 16;

bool is_high(char16_t u)
{
    return u >= 0xD800 && u < 0xDC00;
}
bool is_low(char16_t u)
{
    return u >= 0xDC00 && u < 0xE000;
}

// Folded form of every BMP code unit, so the scan costs one load per unit.
// Surrogates stand for themselves; pairs are folded when met.
const char16_t* fold_table()
{
    static const std::unique_ptr<char16_t[]> table = [] {
        auto t = std::make_unique<char16_t[]>(65536);
        for (char32_t u = 0; u < 65536; ++u) {
            const char32_t f = (u >= 0xD800 && u < 0xE000) ? u : fold_code_point(u);
            t[u] = f < 65536 ? char16_t(f) : char16_t(u);
        }
        return t;
    }();
    return table.get();
}

// The folded code point at i, and how many units it takes.
inline char32_t folded_at(const char16_t* table, std::u16string_view t, size_t i, size_t& len)
{
    const char16_t u = t[i];
    if (is_high(u) && i + 1 < t.size() && is_low(t[i + 1])) {
        len = 2;
        return fold_code_point(0x10000 + (char32_t(u - 0xD800) << 10) + char32_t(t[i + 1] - 0xDC00));
    }
    len = 1;
    return table[u];
}

// The whole word at i; its end in end.
inline bool word_at(const char16_t* table, std::u32string_view w, std::u16string_view t, size_t i, size_t& end)
{
    for (char32_t c : w) {
        if (i >= t.size())
            return false;
        size_t len;
        if (folded_at(table, t, i, len) != c)
            return false;
        i += len;
    }
    end = i;
    return true;
}

// Eight units at a time: the compiler turns these into plain SIMD compares on
// every target it supports.
using units8 = uint16_t __attribute__((vector_size(16)));

units8 splat(char16_t u)
{
    return units8{u, u, u, u, u, u, u, u};
}

units8 any_of(units8 v, const units8 (&set)[4])
{
    return (v == set[0]) | (v == set[1]) | (v == set[2]) | (v == set[3]);
}

bool in(char16_t x, const std::array<char16_t, 4>& set)
{
    return x == set[0] || x == set[1] || x == set[2] || x == set[3];
}

// The first i in [i, end) where p[i] is one of `first` and p[i + offset] one
// of `last`; end when none. p holds at least end + offset units.
size_t next_candidate(const char16_t* p, size_t i, size_t end, const std::array<char16_t, 4>& first,
                      const std::array<char16_t, 4>& last, size_t offset)
{
    const units8 a[4] = {splat(first[0]), splat(first[1]), splat(first[2]), splat(first[3])};
    const units8 b[4] = {splat(last[0]), splat(last[1]), splat(last[2]), splat(last[3])};
    for (; i + 8 <= end; i += 8) {
        units8 v0, v1;
        std::memcpy(&v0, p + i, sizeof v0);
        std::memcpy(&v1, p + i + offset, sizeof v1);
        const units8 m = any_of(v0, a) & any_of(v1, b);
        uint64_t half[2];
        std::memcpy(half, &m, sizeof half);
        if (half[0] | half[1])
            break;
    }
    for (; i < end; ++i) {
        if (in(p[i], first) && in(p[i + offset], last))
            return i;
    }
    return end;
}

// The code units that fold to c, padded to four by repeating; false when
// c lies outside the BMP or more than four units fold to it.
bool units_folding_to(char32_t c, std::array<char16_t, 4>& out)
{
    if (c >= 65536 || (c >= 0xD800 && c < 0xE000)) {
        if (c >= 65536)
            return false;
        out.fill(char16_t(c)); // a lone surrogate stands for itself
        return true;
    }
    const char16_t* table = fold_table();
    size_t n = 0;
    for (char32_t u = 0; u < 65536; ++u) {
        if (table[u] != c || (u >= 0xD800 && u < 0xE000))
            continue;
        if (n == out.size())
            return false;
        out[n++] = char16_t(u);
    }
    if (n == 0)
        return false;
    for (size_t k = n; k < out.size(); ++k)
        out[k] = out[0];
    return true;
}

} // namespace

char32_t fold_code_point(char32_t c)
{
    return c > 0x10FFFF ? c : QChar::toCaseFolded(c);
}

TextQuery::TextQuery(std::u16string_view filter)
{
    std::u32string word;
    auto flush = [&] {
        if (word.empty())
            return;
        Word w;
        w.folded = std::move(word);
        word.clear();
        // Simple folding keeps every code point's length in units, so a
        // match is as long as the word and its last unit sits at a fixed
        // distance from its first: the scan looks for both at once.
        size_t units = 0;
        for (char32_t c : w.folded)
            units += c >= 65536 ? 2 : 1;
        w.scan = units_folding_to(w.folded.front(), w.first);
        w.last = w.first;
        w.offset = 0;
        if (w.scan && w.folded.size() > 1 && units_folding_to(w.folded.back(), w.last) && w.folded.back() < 65536)
            w.offset = units - 1;
        else
            w.last = w.first;
        words_.push_back(std::move(w));
    };
    for (size_t i = 0; i < filter.size();) {
        char32_t c = filter[i];
        size_t len = 1;
        if (is_high(filter[i]) && i + 1 < filter.size() && is_low(filter[i + 1])) {
            c = 0x10000 + (char32_t(filter[i] - 0xD800) << 10) + char32_t(filter[i + 1] - 0xDC00);
            len = 2;
        }
        i += len;
        if (QChar::isSpace(c))
            flush();
        else
            word += (c >= 0xD800 && c < 0xE000) ? c : fold_code_point(c);
    }
    flush();
}

bool TextQuery::find(const Word& w, std::u16string_view text, TextHit& hit, const std::atomic<bool>* stop)
{
    const char16_t* table = fold_table();
    const size_t n = text.size();
    const char16_t* p = text.data();
    size_t end = 0;
    if (w.scan) {
        const size_t limit = n > w.offset ? n - w.offset : 0;
        size_t i = 0;
        while (i < limit) {
            const size_t chunk_end = std::min(limit, i + stop_check_units);
            while ((i = next_candidate(p, i, chunk_end, w.first, w.last, w.offset)) < chunk_end) {
                if (word_at(table, w.folded, text, i, end)) {
                    hit = {i, end};
                    return true;
                }
                ++i;
            }
            if (stop && stop->load(std::memory_order_relaxed))
                return false;
        }
        return false;
    }
    // A first code point outside the BMP, or one that many units fold to.
    size_t checked = 0;
    for (size_t i = 0; i < n;) {
        if (word_at(table, w.folded, text, i, end)) {
            hit = {i, end};
            return true;
        }
        i += (is_high(p[i]) && i + 1 < n && is_low(p[i + 1])) ? 2 : 1;
        if (++checked % stop_check_units == 0 && stop && stop->load(std::memory_order_relaxed))
            return false;
    }
    return false;
}

bool TextQuery::match(std::u16string_view text, std::vector<TextHit>& hits, const std::atomic<bool>* stop) const
{
    hits.resize(words_.size());
    for (size_t k = 0; k < words_.size(); ++k) {
        if (!find(words_[k], text, hits[k], stop))
            return false;
    }
    return true;
}

size_t caption_span(std::u16string_view text)
{
    // The caption shows the text's first 200 UTF-8 bytes, never a part of a
    // character; the conversion writes a lone surrogate as one "?".
    constexpr size_t caption_bytes = 200;
    size_t bytes = 0;
    size_t i = 0;
    while (i < text.size()) {
        const char16_t u = text[i];
        size_t len = 1, width;
        if (is_high(u) && i + 1 < text.size() && is_low(text[i + 1])) {
            len = 2;
            width = 4;
        } else {
            width = (u < 0x80 || is_high(u) || is_low(u)) ? 1 : u < 0x800 ? 2 : 3;
        }
        if (bytes + width > caption_bytes)
            break;
        bytes += width;
        i += len;
    }
    return i;
}

const TextHit* hit_beyond_caption(std::u16string_view text, const std::vector<TextHit>& hits)
{
    // 200 bytes hold at least 66 units whatever the script, so most hits near
    // the start need no measuring.
    constexpr size_t always_shown = 66;
    const TextHit* best = nullptr;
    size_t span = 0;
    bool measured = false;
    for (const TextHit& h : hits) {
        if (h.end <= always_shown)
            continue;
        if (!measured) {
            span = caption_span(text);
            measured = true;
        }
        if (h.end > span && (!best || h.begin < best->begin))
            best = &h;
    }
    return best;
}

std::u16string excerpt(std::u16string_view text, TextHit hit, size_t context)
{
    hit.end = std::min(hit.end, text.size());
    hit.begin = std::min(hit.begin, hit.end);
    size_t from = hit.begin > context ? hit.begin - context : 0;
    size_t to = std::min(text.size(), hit.end + context);
    // Never start or end inside a surrogate pair.
    if (from > 0 && is_low(text[from]) && is_high(text[from - 1]))
        --from;
    if (to < text.size() && is_low(text[to]) && is_high(text[to - 1]))
        ++to;
    std::u16string out;
    out.reserve(to - from + 2);
    if (from > 0)
        out += u'\u2026';
    for (size_t i = from; i < to; ++i) {
        const char16_t c = text[i];
        if (c == u'\r')
            continue;
        out += (c == u'\n' || c == u'\t' || c == 0) ? u' ' : c;
    }
    if (to < text.size())
        out += u'\u2026';
    return out;
}

} // namespace vell
