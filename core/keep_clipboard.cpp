// Keeping the clipboard's contents when the program that copied them exits:
// the newest item goes back on the clipboard, as Take would put it.
#include "core/clip_engine.h"
#include "core/logging.h"

namespace vell {

bool ClipEngine::same_blocks(const entry& a, const entry& b)
{
    return a.txt_ok == b.txt_ok && a.htm_ok == b.htm_ok && a.rtf_ok == b.rtf_ok && a.txt_mem == b.txt_mem &&
           a.htm_mem == b.htm_mem && a.rtf_mem == b.rtf_mem;
}

int ClipEngine::poll_capture()
{
    const uint64_t change = cb_.change_count();
    const bool gone = cb_.owner_gone();
    const int result = capture_clipboard();
    offered_again_.reset();
    if (result != 0) {
        kept_ = captured_newest_ ? kept_contents{history_.back(), change} : kept_contents{};
        return result;
    }
    // Empty, or nothing that could be stored. Only contents that left with
    // their owner right after this program read them come back.
    const bool left_with_owner = gone && !kept_.item.expired() && kept_.change + 1 == change;
    if (left_with_owner && limits_.keep_clipboard && offer_newest_again())
        return 2;
    kept_ = {};
    return 0;
}

bool ClipEngine::keep_for_exiting_owner()
{
    if (!limits_.keep_clipboard || kept_.item.expired() || kept_.change != cb_.change_count())
        return false;
    return offer_newest_again();
}

bool ClipEngine::offer_newest_again()
{
    const entry_ptr kept = std::exchange(kept_, {}).item.lock();
    if (!kept || history_.empty() || history_.back() != kept) {
        qCDebug(lcClipboard) << "not kept: the newest item is no longer the one captured";
        return false;
    }
    const entry& newest = *kept;
    if (!cb_.open_for_write()) {
        qCDebug(lcClipboard) << "not kept: the clipboard could not be opened";
        return false;
    }
    write_entry_blocks(cb_, ids_, newest);
    offered_again_ = newest.hash;
    qCDebug(lcClipboard) << "the contents of an owner that went away are on offer again";
    return true;
}

} // namespace vell
