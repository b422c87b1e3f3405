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

bool is_high(char16_t u) { return u >= 0xD800 && u < 0xDC00; }
bool is_low(char16_t u) { return u >= 0xDC00 && u < 0xE000; }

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

// The first position in [i, n) holding one of the four units; n when none.
size_t next_of(const char16_t* p, size_t i, size_t n, const std::array<char16_t, 4>& u)
{
    const units8 a = {u[0], u[0], u[0], u[0], u[0], u[0], u[0], u[0]};
    const units8 b = {u[1], u[1], u[1], u[1], u[1], u[1], u[1], u[1]};
    const units8 c = {u[2], u[2], u[2], u[2], u[2], u[2], u[2], u[2]};
    const units8 d = {u[3], u[3], u[3], u[3], u[3], u[3], u[3], u[3]};
    for (; i + 8 <= n; i += 8) {
        units8 v;
        std::memcpy(&v, p + i, sizeof v);
        const units8 m = (v == a) | (v == b) | (v == c) | (v == d);
        uint64_t half[2];
        std::memcpy(half, &m, sizeof half);
        if (half[0] | half[1])
            break;
    }
    for (; i < n; ++i) {
        const char16_t x = p[i];
        if (x == u[0] || x == u[1] || x == u[2] || x == u[3])
            return i;
    }
    return n;
}

} // namespace

char32_t fold_code_point(char32_t c)
{
    return c > 0x10FFFF ? c : QChar::toCaseFolded(c);
}

TextQuery::TextQuery(std::u16string_view filter)
{
    const char16_t* table = fold_table();
    std::u32string word;
    auto flush = [&] {
        if (word.empty())
            return;
        Word w;
        w.folded = std::move(word);
        word.clear();
        const char32_t first = w.folded.front();
        if (first < 65536) {
            for (char32_t u = 0; u < 65536; ++u) {
                if (table[u] == first)
                    w.first_units.push_back(char16_t(u));
            }
        }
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
    if (!w.first_units.empty() && w.first_units.size() <= 4) {
        std::array<char16_t, 4> units{};
        for (size_t k = 0; k < 4; ++k)
            units[k] = w.first_units[std::min(k, w.first_units.size() - 1)];
        size_t i = 0;
        while (i < n) {
            const size_t chunk_end = std::min(n, i + stop_check_units);
            while ((i = next_of(p, i, chunk_end, units)) < chunk_end) {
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
