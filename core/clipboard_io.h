#pragma once
// A clipboard's contents made into a clip record, and a record's blocks as
// they are offered back.

#include "core/entry.h"
#include "core/html_format.h"
#include "core/text_digest.h"
#include "core/clipboard.h"

#include <string>
#include <vector>

namespace vell {

// Caption prefix and hash of a record whose blocks and txt/htm are filled.
// `digest`: the text's, where the clipboard built it as the text arrived.
void describe_entry(entry& e, const text_digest* digest = nullptr);

// Fills e from the contents' blocks under the size limit; secret contents
// read as none. take_snapshot moves the blocks out where e can keep them as
// they are (a 16 MiB text is not copied again).
void read_snapshot(const ClipboardSnapshot& s, int32_t max_str, entry& e);
void take_snapshot(ClipboardSnapshot& s, int32_t max_str, entry& e);

// Reduces e to its text with blanks and control characters cut from both ends.
void trim_entry(entry& e);

// e's blocks (HTM, RTF, TXT) as the clipboard is offered them.
std::vector<OfferedBlock> offered_blocks(const entry& e);

// What the user is told when the contents could not be read or the
// clipboard could not be taken.
inline const char* const open_error_text = "OpenClipboard error!";

} // namespace vell
