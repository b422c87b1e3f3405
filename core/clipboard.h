#pragma once
// The clipboard as the logic sees it: the contents of each change, read
// whole by the back end (a snapshot), and one call that offers an item.

#include "core/clipboard_snapshot.h"

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace vell {

// The three blocks an item holds, in the order they are offered.
enum class BlockKind { htm, rtf, txt };

// One block of an item as the item holds it: an HTML Format block or RTF,
// each with one zero byte; text as UTF-16LE with one zero unit.
struct OfferedBlock {
    BlockKind kind;
    std::string_view bytes;
};

class Clipboard {
public:
    virtual ~Clipboard() = default;

    // Makes this program the owner of these blocks (HTML, RTF, text: that
    // order), replacing the contents; false when the clipboard could not be
    // taken. The change comes back as any other does.
    virtual bool offer(const std::vector<OfferedBlock>& blocks) = 0;

    // The contents of the change shown now; null while none is known. Each
    // change is shown until someone has looked at it; the next one comes
    // after the caller has returned to the event loop. The one who stores
    // the contents may move the blocks out: the same change shows no blocks
    // after that.
    virtual std::shared_ptr<ClipboardSnapshot> contents() = 0;
    // True when these contents list no format besides text.
    virtual bool lists_only_text(const ClipboardSnapshot& contents) const = 0;

    // True while the back end is still reading new contents: contents() has
    // nothing new yet, and the back end reports when the read is done.
    virtual bool reading() const { return false; }
    // Changes of the contents seen so far (the newest change's number):
    // every copy, clear and owner exit counts one.
    virtual uint64_t change_count() const = 0;
};

} // namespace vell
