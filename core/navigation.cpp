// Undo, Redo and Delete.
#include "core/clip_engine.h"

namespace vell {

void ClipEngine::undo()
{
    mark_active_list(false);
    int i = selected(false);
    int n = history_count();
    if (i == 0 || n == 0) {
        ui_.flash_status(Outcome::refused);
        return;
    }
    // Without a valid selection the newest item is taken, otherwise the next older one: with five
    // items, -1 leads to 4, then to 3, and at 0 the command is refused.
    select(false, i < 0 || i >= n ? n - 1 : i - 1);
    ui_.list_click(false);
    take();
}

void ClipEngine::redo()
{
    mark_active_list(false);
    int i = selected(false);
    int n = history_count();
    if (i == n - 1 || n == 0) {
        ui_.flash_status(Outcome::refused);
        return;
    }
    select(false, i < 0 || i >= n ? n - 1 : i + 1);
    ui_.list_click(false);
    take();
}

void ClipEngine::delete_selected()
{
    bool paste = stack_active_;
    // A lambda because the size is read twice, before and after the erasure.
    auto count = [&] { return int(paste ? paste_list_.size() : history_.size()); };
    int i = selected(paste);
    if (i < 0 || i >= count()) {
        ui_.flash_status(Outcome::refused);
        return;
    }
    ui_.flash_status(Outcome::working);
    if (paste) {
        paste_list_.erase(paste_list_.begin() + i);
        journal_erased(ListId::paste, size_t(i), 1);
        selected_[1] = -1;
        box(true).delete_line(i);
    } else {
        erase_history(size_t(i), 1);
    }
    // The selection stays at i, now the item that followed, unless the end was deleted: of five
    // lines, deleting 4 selects 3. An emptied list gets no selection.
    int lines = count();
    if (i >= lines - 1)
        i = lines - 1;
    if (lines > 0)
        select(paste, i);
    ui_.list_click(paste);
}

void ClipEngine::delete_and_move_up()
{
    bool paste = stack_active_;
    int k = selected(paste);
    delete_selected();
    // Deleting the last line has already moved the selection up, and then the count equals k. Of
    // five lines, deleting 2 leaves four and moves from 2 to 1, while deleting 4 leaves four and
    // stays on 3.
    if (k > 0 && box(paste).count() != k)
        select(paste, selected(paste) - 1);
    ui_.list_click(paste);
}

void ClipEngine::take_trimmed_or_add()
{
    if (stack_active_) {
        ui_.when_clipboard_read([this] { add_to_paste_list(); });
    } else {
        take();
        // Trim reads back what Take has just put.
        ui_.when_clipboard_read([this] { trim(); });
    }
}

} // namespace vell
