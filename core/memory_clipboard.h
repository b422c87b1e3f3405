#pragma once
// An in-process model of a clipboard shared by several programs, for tests of
// the logic: formats in the order they were put, a change counted for every
// copy, and an "other program" that copies, exits, or does not answer.

#include "core/clipboard.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vell {

// Formats are numbered as the model's programs put them; text has a fixed one.
using format_id = uint32_t;
inline constexpr format_id CF_UNICODETEXT = 13;

// The ids the model gives the two rich formats.
struct memory_format_ids {
    format_id html = 0xC000;
    format_id rtf = 0xC001;
};

class MemoryClipboard : public Clipboard {
public:
    struct format_entry {
        format_id id;
        bool has_data;
        std::string bytes;
    };
    using format_ids = memory_format_ids;

    // Refused while the owner does not answer.
    bool offer(const std::vector<OfferedBlock>& blocks) override;
    // A snapshot of its own for every call; while the owner does not
    // answer, contents that timed out.
    std::shared_ptr<ClipboardSnapshot> contents() override;
    // Every format other than the text counts.
    bool lists_only_text(const ClipboardSnapshot& contents) const override;
    uint64_t change_count() const override { return changes_; }

    // What another program does.
    // The owner does not answer reads, and the clipboard cannot be taken from it.
    void other_holds_open(bool held) { other_open_ = held; }
    // Another program empties the clipboard and puts these formats, in order.
    void other_sets(std::vector<format_entry> formats);
    void other_sets_text(std::u16string_view text); // CF_UNICODETEXT only
    // Another program adds one format after the current ones.
    void other_adds(format_entry f);
    // The program that copied ends: its formats go with it.
    void other_exits();

    const std::vector<format_entry>& formats() const { return formats_; }
    // Looks at the contents and offers made so far.
    int uses() const { return uses_; }

    static std::string wide_bytes(std::u16string_view text); // UTF-16LE with terminator
    static constexpr format_ids ids{};

private:
    std::vector<format_entry> formats_;
    bool other_open_ = false;
    int uses_ = 0;
    uint64_t changes_ = 0;
    bool owner_gone_ = false;
};

} // namespace vell
