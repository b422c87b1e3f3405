#pragma once
// What a reader thread found on the desktop clipboard for one contents: the
// owner's formats and the three text blocks, read once and handed to the GUI
// thread whole. No Qt, so every back end and the tests can build one.

#include "core/block.h"
#include "core/text_digest.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vell {

// The bytes of one block as a back end reads them; made an item's block
// (to_block) on the reader's thread, so that a big text's copy and first
// touch never happen on the GUI thread.
using clip_bytes = std::vector<char>;

// The bytes as an item's block; bytes is emptied and its memory freed.
inline block to_block(clip_bytes&& bytes)
{
    block b;
    b.assign(std::string_view(bytes.data(), bytes.size()));
    clip_bytes().swap(bytes);
    return b;
}

struct ClipboardSnapshot {
    enum class outcome {
        ok,        // the owner answered (a secret or an empty list is ok too)
        timed_out, // the owner did not finish within the deadline: nothing of it counts
        no_owner,  // no one holds the selection: an empty clipboard
        dropped,   // not read: too many reads were under way; nothing of it counts
        replaced,  // not read: newer contents took the clipboard before the owner served them; nothing of it counts
    };

    // The change this snapshot belongs to, as the back end counted it.
    uint64_t generation = 0;
    outcome result = outcome::ok;
    // The owner's format names (MIME types or target names) in its order,
    // without the ones that name no data (TARGETS, TIMESTAMP, ...).
    std::vector<std::string> formats;
    // Marked secret by a password manager: none of the data was read.
    bool secret = false;
    // TXT as UTF-16LE units and one zero unit; HTM as an HTML Format block
    // and RTF as received, each with one zero byte. Absent: not offered,
    // refused by the owner, or over the size limit.
    std::optional<block> txt, htm, rtf;
    // Of txt's text, built as it arrived; set with txt.
    std::optional<text_digest> txt_digest;
    // The change was the owner going away, leaving the clipboard empty
    // without anyone having cleared it. Set on the receiving side.
    bool owner_gone = false;
};

} // namespace vell
