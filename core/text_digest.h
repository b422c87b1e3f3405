#pragma once
// What an item's hash and caption take from its text: the CRC-32 of the
// text's UTF-8 and the first bytes of it. Built piece by piece, so a large
// text needs no UTF-8 copy of its own, and a reader can build it from the
// bytes it receives.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vell {

struct text_digest {
    uint32_t crc = 0; // CRC-32 of the UTF-8 so far, without a final zero byte
    std::string head; // its first caption_source_bytes bytes: all a caption needs

    // Appends UTF-8 exactly as to_8bit gives it for the next part of the text.
    void add_utf8(std::string_view bytes);
};

// The first `bytes` bytes of to_8bit(text), converting only the units they need.
std::string utf8_prefix(std::u16string_view text, size_t bytes);

// The digest of a whole text, encoded as to_8bit encodes it, in small steps.
text_digest digest_text(std::u16string_view text);

} // namespace vell
