#pragma once
// Finding items by what they say: every word of a filter must appear, in any
// order, compared code point by code point after simple case folding. Works
// on the stored text in place; nothing is copied or folded ahead of time.

#include <array>
#include <atomic>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vell {

// Where a word was found: UTF-16 unit offsets, end exclusive.
struct TextHit {
    size_t begin = 0;
    size_t end = 0;
    bool operator==(const TextHit&) const = default;
};

class TextQuery {
public:
    TextQuery() = default;
    // Words are split at white space; an empty or blank filter matches everything.
    explicit TextQuery(std::u16string_view filter);

    bool empty() const { return words_.empty(); }
    size_t word_count() const { return words_.size(); }

    // True when every word occurs in text; hits then holds each word's first
    // occurrence, in word order. False as well once *stop turns true.
    bool match(std::u16string_view text, std::vector<TextHit>& hits, const std::atomic<bool>* stop = nullptr) const;

private:
    struct Word {
        std::u32string folded;
        // The units that fold to the first code point and to the last, and
        // the last one's distance from the first; scan is false when the
        // first lies outside the BMP or too many units fold to it.
        bool scan = false;
        std::array<char16_t, 4> first{};
        std::array<char16_t, 4> last{};
        size_t offset = 0;
    };
    static bool find(const Word& w, std::u16string_view text, TextHit& hit, const std::atomic<bool>* stop);

    std::vector<Word> words_;
};

// Simple case folding of one code point.
char32_t fold_code_point(char32_t c);

// How many UTF-16 units of text an item's caption shows.
size_t caption_span(std::u16string_view text);

// Of the hits, the earliest that the caption does not show; nullptr when it
// shows them all.
const TextHit* hit_beyond_caption(std::u16string_view text, const std::vector<TextHit>& hits);

// One line of text around a hit: about `context` units either side, line
// breaks and tabs as blanks, an ellipsis where it was cut.
std::u16string excerpt(std::u16string_view text, TextHit hit, size_t context = 32);

} // namespace vell
