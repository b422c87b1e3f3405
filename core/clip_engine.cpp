#include "core/clip_engine.h"

namespace vell {

ClipEngine::ClipEngine(Clipboard& cb, EngineUi& ui) : cb_(cb), ui_(ui), ids_(register_formats(cb)) {}

void ClipEngine::reset_lists()
{
    history_.clear();
    paste_list_.clear();
    ui_.paste_box().set_lines({});
    ui_.history_box().set_lines({});
}

std::pair<entry_list, entry_list> ClipEngine::replace_lists(entry_list history, entry_list paste_list)
{
    std::swap(history_, history);
    std::swap(paste_list_, paste_list);
    ui_.paste_box().set_lines(paste_list_);
    ui_.history_box().set_lines(history_);
    return {std::move(history), std::move(paste_list)};
}

void ClipEngine::mark_active_list(bool paste)
{
    stack_active_ = paste;
    ui_.draw_active_list(paste);
}

bool ClipEngine::open_retry(bool for_write)
{
    return open_clipboard_retry(
        cb_, for_write, [this](int ms) { ui_.pause_ms(ms); },
        [this](const std::string& text) { ui_.show_message(text); });
}

void ClipEngine::put_entry_on_clipboard(const entry& e)
{
    if (!open_retry(true))
        return;
    write_entry_blocks(cb_, ids_, e);
}

} // namespace vell
