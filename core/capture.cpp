// The clipboard poll and the capture into the history.
#include "core/clip_engine.h"

namespace vell {

void ClipEngine::poll()
{
    // New contents are still being read: the back end calls again once they are in.
    if (cb_.reading())
        return;
    if (!cb_.open()) {
        ui_.flash_status(Outcome::refused);
        return;
    }
    if (cb_.next_format(ids_.mark1) == ids_.mark2 && cb_.next_format(ids_.mark2) == 0) {
        cb_.close();
    } else {
        cb_.set_marker(ids_.mark1);
        cb_.set_marker(ids_.mark2);
        ui_.set_status(Outcome::reading);
        static constexpr Outcome result[] = {Outcome::no_text, Outcome::new_item, Outcome::repeat};
        ui_.flash_status(result[poll_capture()]);
    }
    first_poll_done_ = true;
}

int ClipEngine::capture()
{
    captured_.reset();
    const bool text_alone = !left_.expired() && only_text_listed();
    entry e;
    read_clipboard(cb_, ids_, limits_.max_str, e);
    const std::optional<uint32_t> offered = std::exchange(offered_again_, std::nullopt);
    if (!e.txt_ok && !e.htm_ok && !e.rtf_ok)
        return 0;

    const bool own_offer = offered == e.hash;
    if (keep_whole_for_text_alone(e, own_offer, text_alone))
        return 2;
    if (const auto repeat = repeat_index_.newest(e.hash)) {
        const int i = int(*repeat);
        if (same_blocks(*history_[size_t(i)], e))
            captured_ = history_[size_t(i)];
        if (!own_offer) {
            select(false, i);
            ui_.list_click(false);
        }
        return 2;
    }

    history_.push_back(std::make_shared<const entry>(std::move(e)));
    repeat_index_.appended(history_.back()->hash);
    ui_.history_box().append_line(history_.back());
    if (journal_)
        journal_->appended(ListId::history, history_.back());

    if (history_count() > limits_.max_hist) {
        erase_history(0, history_.size() - size_t(std::max(limits_.max_hist, 1)));
    }

    captured_ = history_.back();
    select(false, history_count() - 1);
    ui_.list_click(false);
    if (first_poll_done_ && !history_changed_) {
        history_changed_ = true;
        ui_.history_changed_set();
    }
    return 1;
}

} // namespace vell
