// Keeping the clipboard's contents when the program that copied them exits:
// the newest item goes back on the clipboard, as Take would put it.
#include "core/clip_engine.h"
#include "core/logging.h"

namespace vell {

ClipEngine::kept_contents ClipEngine::identity_of(const entry& e, uint64_t change)
{
    return {true, change, e.hash, e.time, e.txt_mem.size(), e.htm_mem.size(), e.rtf_mem.size()};
}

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
        kept_ = captured_newest_ ? identity_of(history_.back(), change) : kept_contents{};
        return result;
    }
    // Empty, or nothing that could be stored. Only contents that left with
    // their owner right after this program read them come back.
    const bool left_with_owner = gone && kept_.stored && kept_.change + 1 == change;
    if (left_with_owner && limits_.keep_clipboard && offer_newest_again())
        return 2;
    kept_ = {};
    return 0;
}

bool ClipEngine::keep_for_exiting_owner()
{
    if (!limits_.keep_clipboard || !kept_.stored || kept_.change != cb_.change_count())
        return false;
    return offer_newest_again();
}

bool ClipEngine::offer_newest_again()
{
    const kept_contents kept = std::exchange(kept_, {});
    if (history_.empty())
        return false;
    const entry& newest = history_.back();
    const kept_contents now = identity_of(newest, kept.change);
    if (now.hash != kept.hash || now.time != kept.time || now.txt != kept.txt || now.htm != kept.htm ||
        now.rtf != kept.rtf) {
        qCDebug(lcClipboard) << "not kept: the newest item is no longer the one captured";
        return false;
    }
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
