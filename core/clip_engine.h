#pragma once
// The history, the paste-list and every command that acts on them or on the
// clipboard. Owned by the main form; all calls come from the GUI thread.

#include "core/clipboard_io.h"
#include "core/engine_ui.h"
#include "core/entry.h"
#include "core/list_journal.h"
#include "core/repeat_index.h"
#include "core/shared_items.h"

#include <utility>
#include <optional>
#include <vector>

namespace vell {

struct Limits {
    int32_t max_hist = 2048;
    int32_t max_str = 16;
    int32_t all_type = 2;
    bool keep_clipboard = true;
};

class ClipEngine {
public:
    ClipEngine(Clipboard& cb, EngineUi& ui);

    // Lists and flags.
    // Oldest first, in chunks that a copy shares: a copy is taken at once.
    const SharedItems& history() const { return history_; }
    const entry_list& paste_list() const { return paste_list_; }
    int history_count() const { return int(history_.size()); }
    int paste_count() const { return int(paste_list_.size()); }
    bool first_poll_done() const { return first_poll_done_; }
    bool history_changed() const { return history_changed_; }
    bool stack_active() const { return stack_active_; }
    Limits& limits() { return limits_; }
    Clipboard& clipboard() { return cb_; }

    // Both lists and both boxes emptied (start-up).
    void reset_lists();
    // Replaces both lists and their boxes, as a loaded dump does; returns the
    // former lists.
    std::pair<SharedItems, entry_list> replace_lists(SharedItems history, entry_list paste_list);
    // The same with the new history's repeat index built already (elsewhere,
    // on a worker: it is the long part at a million items).
    std::pair<SharedItems, entry_list> replace_lists(SharedItems history, entry_list paste_list, RepeatIndex index);

    void mark_active_list(bool paste);

    // The selected item of each list: -1 when none. select() shows it in the
    // list's box; user_selected() takes in what the user chose in the box,
    // which shows it already. An index out of range selects none.
    int selected(bool paste) const { return selected_[paste ? 1 : 0]; }
    void select(bool paste, int i);
    void user_selected(bool paste, int i);

    // Every change of the lists from now on is told to journal (null: none).
    void set_journal(ListJournal* journal) { journal_ = journal; }
    // The lists read back at start go below what was captured meanwhile; a
    // capture that repeats a restored item was a repeat, and goes. Returns
    // the former lists.
    std::pair<SharedItems, entry_list> merge_restored(SharedItems history, entry_list paste_list);
    // The same with the restored history's repeat index built already (on the
    // store's worker: it is the long part at a million items).
    // `older_follow`: these are the history's newest items, merge_older brings the rest.
    std::pair<SharedItems, entry_list> merge_restored(SharedItems history, entry_list paste_list, RepeatIndex index,
                                                      bool older_follow = false);
    // The rest of the restored history (with its repeat index) goes below the
    // items merge_restored put in; a capture made since the start that
    // repeats one of them was a repeat, and goes. Nothing happens when the
    // history was cleared or replaced in between. Returns the former history.
    SharedItems merge_older(SharedItems older, RepeatIndex index);
    // Empties the history (not the paste-list).
    void clear_history();

    // The pinned items, top first: a shelf of their own that no capture,
    // Clear history or loaded dump touches.
    const entry_list& pins() const { return pins_; }
    // Puts item on top of the shelf; one with the same blocks moves there instead.
    void pin(const entry_ptr& item);
    // Each in turn, as pin does (the last ends on top).
    void add_pins(const entry_list& items);
    bool unpin(size_t i);
    // Swaps pin i with its neighbour step (-1 up, +1 down) places away.
    bool move_pin(size_t i, int step);
    // The shelf read back at start goes below what was pinned meanwhile.
    void merge_restored_pins(entry_list stored);
    std::optional<size_t> find_pin(const entry& item) const;
    // Equal formats, byte for byte.
    static bool same_blocks(const entry& a, const entry& b);

    // Reads the clipboard when it has changed and captures it into the history.
    void poll();

    // Keeping the clipboard when its owner exits. An owner about to exit asks
    // for its contents to be kept: true when they are a history item, which
    // is now on offer again from here.
    bool keep_for_exiting_owner();

    // The position of the newest history item with this hash: the repeat a
    // capture of such contents finds.
    std::optional<size_t> repeat_of(uint32_t hash) const { return repeat_index_.newest(history_, hash); }

    // Write-back.
    void put_entry_on_clipboard(const entry& e);
    // The selected item of the active list back on the clipboard.
    void take();
    // The clipboard's contents again, trimmed.
    void trim();
    // Puts only the item's text on the clipboard; red when it has none.
    void take_text(const entry& e);

    // Paste-list.
    // The clipboard's contents to the end of the paste-list.
    void add_to_paste_list();
    // What Paste does with the clipboard's contents, for an item given here.
    void add_to_paste_list(entry e);
    // The paste-list joined into one item on the clipboard.
    void put_all();

    // Navigation and deletion.
    // The history item above (undo) or below (redo) the selected one is taken.
    void undo();
    void redo();
    void delete_selected();
    void delete_and_move_up(); // Backspace in a list
    // Insert in a list: the history's item taken and trimmed, or the
    // clipboard added to the paste-list.
    void take_trimmed_or_add();

private:
    // The contents shown, or null after telling the user they cannot be read.
    std::shared_ptr<ClipboardSnapshot> readable_contents();
    // The record the contents make: the poll's, where it read these contents.
    entry contents_entry(const ClipboardSnapshot& contents) const;
    // Offers the blocks; tells the user when the clipboard could not be taken.
    bool offer(const std::vector<OfferedBlock>& blocks);
    int poll_capture(ClipboardSnapshot& contents);
    int capture(ClipboardSnapshot& contents);
    bool offer_kept_again(const entry_ptr& kept);
    bool keep_whole_for_text_alone(const entry& e, bool own_offer, bool text_alone);

    // A history item, when the contents of one change of the clipboard were
    // exactly that item (held, not owned by the history: offer_kept_again
    // looks for it there).
    struct kept_contents {
        entry_ptr item;
        uint64_t change = 0;
    };
    ListBox& box(bool paste) { return paste ? ui_.paste_box() : ui_.history_box(); }
    bool put_pin_on_top(const entry_ptr& item);
    void pins_changed();

    // Items first .. first + count - 1 of the history go from the list, its
    // index and its box, and the journal hears of it.
    void erase_history(size_t first, size_t count);
    size_t trim_merged(SharedItems& history, RepeatIndex& index);
    void reselect(const entry_ptr& selected);
    void journal_erased(ListId list, size_t first, size_t count)
    {
        if (journal_ && count)
            journal_->erased(list, first, count);
    }

    Clipboard& cb_;
    EngineUi& ui_;
    ListJournal* journal_ = nullptr;
    Limits limits_;
    SharedItems history_;
    RepeatIndex repeat_index_; // in step with history_
    entry_list paste_list_;
    entry_list pins_;
    bool first_poll_done_ = false;
    bool history_changed_ = false;
    bool stack_active_ = false;
    int selected_[2] = {-1, -1}; // the history's, the paste-list's
    kept_contents kept_;
    // Items at the bottom of the history from a restore whose older items
    // are still to come (merge_older goes below them); 0 when none are awaited.
    size_t restored_first_ = 0;
    bool older_awaited_ = false;
    // The change the last poll looked at; none before the first.
    std::optional<uint64_t> seen_change_;
    // What the poll read of a change: its blocks were moved out of the
    // contents into this record.
    struct read_contents {
        entry_ptr item;
        uint64_t change = 0;
    };
    read_contents read_;
    // The item whose owner was just seen to exit, until other contents than
    // this program's own offer of it are read: a desktop that keeps only the
    // text of what its owner left is answered with the whole item.
    entry_ptr left_;
    // The history item that the last capture was, byte for byte; none when it
    // stored nothing or only matched an item's hash.
    entry_ptr captured_;
    // The hash just offered again: reading it back is a repeat that leaves the selection alone.
    std::optional<uint32_t> offered_again_;
};

// The joined text and HTML that ALL puts on the clipboard.
struct JoinedClip {
    std::u16string text;
    std::string html;
};
JoinedClip join_paste_list(const entry_list& items, int32_t all_type);

} // namespace vell
