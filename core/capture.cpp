// The clipboard poll and the capture into the history.
#include "core/clip_engine.h"

namespace vell {

// Each change is captured once: seen_change_ holds the generation last looked at, so another poll
// of the same contents skips the capture. Null or timed-out contents return earlier and leave
// seen_change_ and first_poll_done_ as they were.
void ClipEngine::poll()
{
    // New contents are still being read: the back end calls again once they are in.
    if (cb_.reading())
        return;
    const std::shared_ptr<ClipboardSnapshot> contents = cb_.contents();
    if (!contents || contents->result == ClipboardSnapshot::outcome::timed_out) {
        ui_.flash_status(Outcome::refused);
        return;
    }
    if (seen_change_ != contents->generation) {
        seen_change_ = contents->generation;
        ui_.set_status(Outcome::reading);
        // Indexed by the capture's result, so the order must stay: 0 nothing stored, 1 a new item,
        // 2 a repeat.
        static constexpr Outcome result[] = {Outcome::no_text, Outcome::new_item, Outcome::repeat};
        ui_.flash_status(result[poll_capture(*contents)]);
    }
    first_poll_done_ = true;
}

int ClipEngine::capture(ClipboardSnapshot& contents)
{
    captured_.reset();
    const bool text_alone = left_ && cb_.lists_only_text(contents);
    entry read;
    take_snapshot(contents, limits_.max_str, read);
    const entry_ptr item = make_item(std::move(read));
    // The blocks were moved out of the contents: commands that need them
    // again take this record instead.
    read_ = read_contents{item, contents.generation};
    const entry& e = *item;
    // Taken and emptied in one step, before the early return below, so an offered hash counts for
    // one capture only.
    const std::optional<uint32_t> offered = std::exchange(offered_again_, std::nullopt);
    if (!e.txt_ok && !e.htm_ok && !e.rtf_ok)
        return 0;

    const bool own_offer = offered == e.hash;
    if (keep_whole_for_text_alone(e, own_offer, text_alone))
        return 2;
    // The match is by hash alone. captured_ is set only if the blocks agree too, but the result is
    // a repeat either way.
    if (const auto repeat = repeat_index_.newest(history_, e.hash)) {
        const int i = int(*repeat);
        if (same_blocks(*history_[size_t(i)], e))
            captured_ = history_[size_t(i)];
        if (!own_offer) {
            select(false, i);
            ui_.list_click(false);
        }
        return 2;
    }

    history_.push_back(item);
    repeat_index_.appended(history_);
    ui_.history_box().append_line(history_.back());
    if (journal_)
        journal_->appended(ListId::history, history_.back());

    // The oldest go, yet the new item stays: with max_hist 3 and 6 items the first 3 are erased,
    // with max_hist 0 and one item none.
    if (history_count() > limits_.max_hist) {
        erase_history(0, history_.size() - size_t(std::max(limits_.max_hist, 1)));
    }

    captured_ = history_.back();
    select(false, history_count() - 1);
    ui_.list_click(false);
    // first_poll_done_ is still false while the first contents are captured, so they do not mark
    // the history as changed.
    if (first_poll_done_ && !history_changed_) {
        history_changed_ = true;
        ui_.history_changed_set();
    }
    return 1;
}

std::shared_ptr<ClipboardSnapshot> ClipEngine::readable_contents()
{
    std::shared_ptr<ClipboardSnapshot> contents = cb_.contents();
    if (!contents || contents->result == ClipboardSnapshot::outcome::timed_out) {
        ui_.show_message(open_error_text);
        return nullptr;
    }
    return contents;
}

entry ClipEngine::contents_entry(const ClipboardSnapshot& contents) const
{
    if (read_.item && read_.change == contents.generation)
        return *read_.item;
    entry e;
    read_snapshot(contents, limits_.max_str, e);
    return e;
}

} // namespace vell
