#pragma once
// One clipboard item: the raw blocks exactly as the clipboard gave them, plus
// the forms the rest of the program works with. The text and the markup are
// views into the blocks they come from; an item holds its own copy of either
// only when it is not a plain slice of its block.

#include "core/block.h"

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vell {

// A block's size is its size in bytes, terminator included.
struct entry {
    block txt_mem; // UTF-16LE units, ending with one zero unit
    block htm_mem; // "HTML Format" bytes, ending with one zero byte
    block rtf_mem; // RTF bytes, ending with one zero byte
    // The UTF-8 line for the list box (`caption`) is caption_of(entry).
    double time = 0; // days since 1899-12-30 00:00 local time
    uint32_t hash = 0;
    bool txt_ok = false;
    bool htm_ok = false;
    bool rtf_ok = false;

    entry() = default;
    entry(const entry& other);
    entry& operator=(const entry& other);
    entry(entry&&) noexcept = default;
    entry& operator=(entry&&) noexcept = default;
    ~entry();

    int32_t txt_size() const { return int32_t(txt_mem.size()); }
    int32_t htm_size() const { return int32_t(htm_mem.size()); }
    int32_t rtf_size() const { return int32_t(rtf_mem.size()); }

    // The text (normally txt_mem's units before its terminator) and the
    // markup cut out of htm_mem (UTF-8).
    std::u16string_view txt() const;
    std::string_view htm() const;

    // Set these once the blocks are final: a value equal to the block's text,
    // or the markup found at one of its usual places in htm_mem, is kept as a
    // view; anything else is copied. Changing a block afterwards leaves the
    // view empty or cut short, never dangling.
    void set_txt(std::u16string_view text);
    void set_htm(std::string_view markup);
    // True when the value is a view (tests and memory checks).
    bool txt_is_view() const { return !txt_own_; }
    bool htm_is_view() const { return !htm_own_; }

    // Set once the flags and the text are final. A caption that one of the
    // program's own forms makes from them (see caption_of) is not kept but
    // made again when asked for; any other is copied.
    void set_caption(std::string_view caption);
    // True when the caption is made when asked for (tests and memory checks).
    bool caption_is_made() const { return caption_form_ != caption_form::given; }

private:
    friend std::string caption_of(const entry& e);
    // How the caption comes from the item: a history line (format letters,
    // ":" and the text), a paste-list line (a bullet and the text), or as
    // given (copied, or empty when nothing is owned).
    enum class caption_form : uint8_t { given, history, paste };
    // What few items own beside their blocks, behind one pointer so that the
    // many that own nothing pay eight bytes for it.
    struct owned {
        std::u16string txt;
        std::string htm;
        std::string caption;
    };
    owned& own();
    void drop_own_if_unused();

    caption_form caption_form_ = caption_form::given;
    uint32_t txt_units_ = 0; // length of the view
    uint32_t htm_at_ = 0, htm_len_ = 0;
    bool txt_own_ = false;
    bool htm_own_ = false;
    std::unique_ptr<owned> own_;
};

// The item's line in its list box (`caption`): as set by set_caption.
std::string caption_of(const entry& e);
// The lines the program makes: a history item's (its format letters, and
// ":" and the text's caption text when it has a text) and a paste-list item's.
std::string history_caption(const entry& e);
std::string paste_caption(const entry& e);

// Size limit for copies from the clipboard: max_str MiB, computed in 64 bits.
inline int64_t size_limit(int32_t max_str)
{
    return int64_t(max_str) * 1048576;
}

// Resets e to empty and stamps it with the current local time. Blocks are
// owned buffers, so keep_blocks only documents the caller's intent: a block
// handed to a list slot has already been moved out of e.
void clear_entry(entry& e, bool keep_blocks = false);

// Copies UTF-16 units up to the first zero unit (or the end of source) plus a
// terminator. Returns false, leaving out empty, when the text is over the limit.
// The byte form takes UTF-16LE bytes as a clipboard or a file gives them.
bool copy_wide_limited(std::u16string_view source, block& out, bool ignore_limit, int32_t max_str);
bool copy_wide_limited_bytes(std::string_view source, block& out, bool ignore_limit, int32_t max_str);
// The same for 8-bit text: bytes up to the first zero byte plus a terminator.
bool copy_ansi_limited(std::string_view source, block& out, bool ignore_limit, int32_t max_str);

// The bytes handed to another program for a block: the first length bytes.
std::string_view to_global_block(const block& data, int32_t length);

// One-line form of a UTF-8 text for captions. Only the text's first
// caption_source_bytes bytes count: a longer text gives what they give.
inline constexpr size_t caption_source_bytes = 201;
std::string make_caption_text(std::string_view text);

void build_crc_table();
uint32_t text_hash(std::string_view s); // CRC-32 of s and one zero byte
// text_hash of the concatenation of the parts, without building it.
uint32_t text_hash_parts(std::initializer_list<std::string_view> parts);
// The same after bytes whose CRC-32 so far is crc (see crc_feed).
uint32_t text_hash_parts(uint32_t crc, std::initializer_list<std::string_view> parts);
// CRC-32 of bytes continued from the CRC of the bytes before them.
uint32_t crc_feed(uint32_t crc, std::string_view s);

// "9:05:07, 3/04/2024"
std::string time_text(double t);
double now_time(); // current local date-time
double make_time(int year, int month, int day, int hour, int minute, int second, int msec = 0);

// UTF-16 <-> UTF-8 (the program's 8-bit code page).
std::string to_8bit(std::u16string_view s);
std::u16string from_8bit(std::string_view s);

// Index of the first zero unit in UTF-16 units (host order), or their count.
size_t first_zero_unit(const char16_t* units, size_t count);
size_t first_zero_unit(std::string_view utf16_bytes); // whole units only

// View of a block's text without its terminator (up to the first zero).
std::u16string_view block_wide_text(const block& b);
std::string_view block_ansi_text(const block& b);
std::u16string wide_from_block(const block& b); // txt of a TXT block

} // namespace vell

// A stored item (entry_ptr, made by make_item): never changed once it is in a
// list, so a snapshot of the lists is a copy of pointers that stays valid
// while the lists move on.
#include "core/entry_ptr.h" // IWYU pragma: export
