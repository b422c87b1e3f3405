#pragma once
// Reading the clipboard into a clip record and writing one back.

#include "core/entry.h"
#include "core/html_format.h"
#include "core/text_digest.h"
#include "core/clipboard.h"

#include <functional>
#include <string>
#include <vector>

namespace vell {

struct FormatIds {
    format_id html = 0;
    format_id rtf = 0;
    format_id mark1 = 0;
    format_id mark2 = 0;
};

// Registers "HTML Format", "Rich Text Format" and the two marker formats.
FormatIds register_formats(Clipboard& cb);

// Caption prefix and hash of a record whose blocks and txt/htm are filled.
// `digest`: the text's, where the clipboard built it as the text arrived.
void describe_entry(entry& e, const text_digest* digest = nullptr);

// Fills e from the open clipboard under the size limit, then closes it.
void read_clipboard(Clipboard& cb, const FormatIds& ids, int32_t max_str, entry& e);

// Reduces e to its text with blanks and control characters cut from both ends.
void trim_entry(entry& e);

// Opens the clipboard, retrying 101 times 50 ms apart where a retry can
// succeed (else at once); tells the user and returns false when it gave up. `for_write` lets a back end that can always
// take ownership skip asking the current owner anything.
bool open_clipboard_retry(Clipboard& cb, bool for_write, const std::function<void(int)>& pause,
                          const std::function<void(const std::string&)>& message);

// e's blocks (HTM, RTF, TXT) as the clipboard is offered them.
std::vector<OfferedBlock> offered_blocks(const entry& e);

inline const char* const open_error_text = "OpenClipboard error!";

} // namespace vell
