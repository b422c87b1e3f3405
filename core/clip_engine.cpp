/*
 * Keeps the history, its repeat index, its box, the selection and the journal in step when the
 * lists are replaced, merged, trimmed or emptied. Loads and restores prepare a new history and its
 * index aside, then swap both in and refill the box. A restore can come in two steps,
 * merge_restored and then merge_older, linked by older_awaited_ and restored_first_; clearing or
 * replacing the history in between cancels the second. The last methods put an item's blocks on
 * the clipboard.
 */
#include "core/clip_engine.h"

#include <algorithm>

namespace vell {

ClipEngine::ClipEngine(Clipboard& cb, EngineUi& ui) : cb_(cb), ui_(ui) {}

void ClipEngine::reset_lists()
{
    history_.clear();
    repeat_index_.clear();
    paste_list_.clear();
    older_awaited_ = false;
    selected_[0] = selected_[1] = -1;
    ui_.paste_box().set_lines({});
    ui_.history_box().set_lines({});
}

void ClipEngine::select(bool paste, int i)
{
    user_selected(paste, i);
    // The box gets the checked index, not i, so it is told -1 when i is out of range.
    box(paste).show_selected(selected(paste));
}

void ClipEngine::user_selected(bool paste, int i)
{
    const int n = paste ? paste_count() : history_count();
    // With 3 items, 0 to 2 are kept, while 3 and -5 both become -1.
    selected_[paste ? 1 : 0] = i >= 0 && i < n ? i : -1;
}

std::pair<SharedItems, entry_list> ClipEngine::replace_lists(SharedItems history, entry_list paste_list)
{
    // Built first: running short of memory here leaves the lists as they were.
    RepeatIndex index;
    index.rebuild(history);
    return replace_lists(std::move(history), std::move(paste_list), std::move(index));
}

std::pair<SharedItems, entry_list> ClipEngine::replace_lists(SharedItems history, entry_list paste_list,
                                                             RepeatIndex index)
{
    std::swap(history_, history);
    std::swap(paste_list_, paste_list);
    repeat_index_ = std::move(index);
    older_awaited_ = false;
    selected_[0] = selected_[1] = -1;
    ui_.paste_box().set_lines(paste_list_);
    ui_.history_box().set_lines(history_);
    if (journal_)
        journal_->replaced(history_, paste_list_);
    // After the swaps the parameters hold the former lists.
    return {std::move(history), std::move(paste_list)};
}

// The oldest items of a merged history over Max_Hist go; how many.
size_t ClipEngine::trim_merged(SharedItems& history, RepeatIndex& index)
{
    const size_t limit = size_t(std::max(limits_.max_hist, 1));
    if (history.size() <= limit)
        return 0;
    const size_t drop = history.size() - limit;
    journal_erased(ListId::history, 0, drop);
    // The index is told while the items are still in the list, so this has to come before the
    // erase, as in erase_history.
    index.erased(history, 0, drop);
    history.erase(0, drop);
    return drop;
}

// The item selected before a merge stays selected where it went.
void ClipEngine::reselect(const entry_ptr& selected)
{
    if (!selected)
        return;
    // An item that was trimmed or dropped as a repeat is not found, and the selection stays at the
    // -1 the caller set.
    if (const std::ptrdiff_t at = history_.find(selected); at >= 0)
        select(false, int(at));
}

std::pair<SharedItems, entry_list> ClipEngine::merge_restored(SharedItems history, entry_list paste_list)
{
    RepeatIndex index;
    index.rebuild(history);
    return merge_restored(std::move(history), std::move(paste_list), std::move(index));
}

std::pair<SharedItems, entry_list> ClipEngine::merge_restored(SharedItems history, entry_list paste_list,
                                                              RepeatIndex index, bool older_follow)
{
    older_awaited_ = older_follow;
    restored_first_ = history.size();
    if (history.empty() && paste_list.empty())
        return {}; // an empty store: the boxes stay as they are
    ListBox& box = ui_.history_box();
    const int sel = selected_[0];
    const entry_ptr selected = sel >= 0 && sel < history_count() ? history_[size_t(sel)] : nullptr;

    // Few items are captured during a restore: each goes on top of the
    // restored ones unless the index finds it among them.
    std::vector<bool> repeats;
    // All lookups are done before the first append. Otherwise a capture could match another
    // capture just added to the index and be dropped, though no restored item repeats it.
    repeats.reserve(history_.size());
    for (const entry_ptr& e : history_)
        repeats.push_back(index.newest(history, e->hash).has_value());
    size_t k = 0;
    for (const entry_ptr& e : history_) {
        if (repeats[k++]) {
            // The journal's list is the restored items followed by the captures, so a repeat sits
            // right after those merged so far. With 5 restored items and captures X (a repeat) and
            // Y, X is erased at 5 and Y then takes position 5.
            journal_erased(ListId::history, history.size(), 1);
        } else {
            history.push_back(e);
            index.appended(history);
        }
    }
    history_.clear();
    // Trimming starts at the bottom, where the restored items are. With 2048 restored, 3 captured
    // and a limit of 2048, 3 go and restored_first_ becomes 2045; the min keeps it from wrapping
    // below zero.
    restored_first_ -= std::min(trim_merged(history, index), restored_first_);
    paste_list.insert(paste_list.end(), std::make_move_iterator(paste_list_.begin()),
                      std::make_move_iterator(paste_list_.end()));
    paste_list_.clear();

    std::swap(history_, history);
    std::swap(paste_list_, paste_list);
    repeat_index_ = std::move(index);
    if (!paste_list.empty() || !paste_list_.empty()) {
        selected_[1] = -1;
        ui_.paste_box().set_lines(paste_list_);
    }
    selected_[0] = -1;
    box.set_lines(history_);
    reselect(selected);
    return {std::move(history), std::move(paste_list)};
}

SharedItems ClipEngine::merge_older(SharedItems older, RepeatIndex index)
{
    // The flag is used up here, so older items are merged at most once per restore. reset_lists,
    // replace_lists and clear_history also lower it, which makes a late arrival do nothing.
    if (!std::exchange(older_awaited_, false) || older.empty())
        return {};
    const int sel = selected_[0];
    const entry_ptr selected = sel >= 0 && sel < history_count() ? history_[size_t(sel)] : nullptr;
    // The store holds older below the history as it is now, so an erasure
    // here is at the merged list's length so far, as in merge_restored.
    size_t k = 0;
    for (const entry_ptr& e : history_) {
        // The first restored_first_ items came from the store and are kept without a lookup. With
        // 100 of them, positions 0 to 99 pass and only those from 100 on, the later captures, can
        // be dropped.
        if (k++ >= restored_first_ && index.newest(older, e->hash).has_value()) {
            journal_erased(ListId::history, older.size(), 1);
        } else {
            older.push_back(e);
            index.appended(older);
        }
    }
    trim_merged(older, index);
    std::swap(history_, older);
    repeat_index_ = std::move(index);
    restored_first_ = 0;
    selected_[0] = -1;
    ui_.history_box().set_lines(history_);
    reselect(selected);
    return older;
}

void ClipEngine::clear_history()
{
    older_awaited_ = false;
    history_.clear();
    repeat_index_.clear();
    // kept_ and left_ hold items of their own, so emptying the list alone would leave a cleared
    // item alive and ready to be offered again.
    kept_ = {};
    left_.reset();
    selected_[0] = -1;
    ui_.history_box().set_lines({});
    if (journal_)
        journal_->cleared(ListId::history);
    ui_.show_settings_panel();
}

void ClipEngine::erase_history(size_t first, size_t count)
{
    // Cut to what exists: first 2 and count 10 in a list of 5 gives 3, and a first past the end
    // gives 0.
    count = std::min(count, history_.size() - std::min(first, history_.size()));
    if (!count)
        return;
    repeat_index_.erased(history_, first, count);
    history_.erase(first, count);
    // Only the erased items below the boundary count: with restored_first_ 10, erasing 5 from
    // position 8 takes 2 off and leaves 8.
    if (first < restored_first_)
        restored_first_ -= std::min(count, restored_first_ - first);
    journal_erased(ListId::history, first, count);
    // The box drops a deleted line's selection and moves the ones below up.
    int& sel = selected_[0];
    // After erasing 3 items from 0, a selection of 5 becomes 2, and one of 1 becomes none.
    if (sel >= int(first + count))
        sel -= int(count);
    else if (sel >= int(first))
        sel = -1;
    ui_.history_box().delete_lines(int(first), int(count));
}

void ClipEngine::mark_active_list(bool paste)
{
    stack_active_ = paste;
    ui_.draw_active_list(paste);
}

void ClipEngine::put_entry_on_clipboard(const entry& e)
{
    // The offered blocks are views of e's bytes, so e has to outlive the call.
    offer(offered_blocks(e));
}

bool ClipEngine::offer(const std::vector<OfferedBlock>& blocks)
{
    if (cb_.offer(blocks))
        return true;
    ui_.show_message(open_error_text);
    return false;
}

} // namespace vell
