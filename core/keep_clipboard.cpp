// Keeping the clipboard's contents when the program that copied them exits:
// the history item they were goes back on the clipboard, as Take would put it.
#include "core/clip_engine.h"
#include "core/logging.h"

#include <algorithm>

namespace vell {

bool ClipEngine::same_blocks(const entry& a, const entry& b)
{
    return a.txt_ok == b.txt_ok && a.htm_ok == b.htm_ok && a.rtf_ok == b.rtf_ok && a.txt_mem == b.txt_mem &&
           a.htm_mem == b.htm_mem && a.rtf_mem == b.rtf_mem;
}

int ClipEngine::poll_capture(ClipboardSnapshot& contents)
{
    const uint64_t change = contents.generation;
    const bool gone = contents.owner_gone;
    const int result = capture(contents);
    entry_ptr captured = std::exchange(captured_, {});
    if (result != 0) {
        kept_ = captured ? kept_contents{captured, change} : kept_contents{};
        return result;
    }
    // Empty, or nothing that could be stored. Only contents that left with
    // their owner right after this program read them come back.
    const bool left_with_owner = gone && kept_.item && kept_.change + 1 == change;
    left_ = left_with_owner ? kept_.item : entry_ptr();
    const entry_ptr kept = std::exchange(kept_, {}).item;
    if (left_with_owner && limits_.keep_clipboard && offer_kept_again(kept))
        return 2;
    return 0;
}

bool ClipEngine::keep_for_exiting_owner()
{
    if (!limits_.keep_clipboard || !kept_.item || kept_.change != cb_.change_count())
        return false;
    return offer_kept_again(std::exchange(kept_, {}).item);
}

// Some desktops (GNOME's) keep an exiting owner's contents themselves, but
// only their plain text: the item is offered whole again rather than stored a
// second time without its HTML and RTF.
bool ClipEngine::keep_whole_for_text_alone(const entry& e, bool own_offer, bool text_alone)
{
    if (own_offer) // this program's offer came first; the desktop's may follow
        return false;
    const entry_ptr left = std::exchange(left_, {});
    if (!left || !limits_.keep_clipboard || !text_alone || !e.txt_ok || e.htm_ok || e.rtf_ok || !left->txt_ok ||
        (!left->htm_ok && !left->rtf_ok) || e.txt_mem != left->txt_mem)
        return false;
    qCDebug(lcClipboard) << "only the text of an owner that went away was kept by another program";
    if (!offer_kept_again(left))
        return false;
    captured_ = left;
    return true;
}

bool ClipEngine::offer_kept_again(const entry_ptr& kept)
{
    // Only an item still in the history: one deleted since may live on in the paste-list.
    if (!kept || history_.find(kept) < 0) {
        qCDebug(lcClipboard) << "not kept: the item captured is no longer in the history";
        return false;
    }
    if (!cb_.offer(offered_blocks(*kept))) {
        qCDebug(lcClipboard) << "not kept: the clipboard could not be taken";
        return false;
    }
    offered_again_ = kept->hash;
    qCDebug(lcClipboard) << "the contents of an owner that went away are on offer again";
    return true;
}

} // namespace vell
