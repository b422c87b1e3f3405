// Take and Trim: putting items back on the clipboard.
#include "core/clip_engine.h"

namespace vell {

void ClipEngine::take()
{
    // Read once, so that the list, its count, the selection and the closing status all follow the
    // same value.
    bool paste = stack_active_;
    const int n = paste ? paste_count() : history_count();
    int i = selected(paste);
    // An empty list has n = 0, so every index fails this test and the clipboard is left alone.
    if (i < 0 || i >= n) {
        ui_.show_settings_panel();
        return;
    }
    ui_.set_status(Outcome::working);
    put_entry_on_clipboard(paste ? *paste_list_[size_t(i)] : *history_[size_t(i)]);
    if (paste)
        ui_.set_status(ui_.idle_outcome());
    else
        ui_.flash_status(Outcome::working);
}

void ClipEngine::take_text(const entry& e)
{
    if (!e.txt_ok) {
        ui_.flash_status(Outcome::refused);
        return;
    }
    ui_.set_status(Outcome::working);
    // A single txt block is offered, so the entry's other formats are left out.
    offer({{BlockKind::txt, to_global_block(e.txt_mem, e.txt_size())}});
    ui_.flash_status(Outcome::working);
}

void ClipEngine::trim()
{
    mark_active_list(false);
    ui_.set_status(Outcome::working);
    if (const auto contents = readable_contents()) {
        if (contents->secret) {
            // A password is never replaced by what it reads as: nothing.
            ui_.flash_status(Outcome::refused);
            // Leaves before the idle status below, which would otherwise replace the refusal at
            // once.
            return;
        }
        entry e = contents_entry(*contents);
        trim_entry(e);
        put_entry_on_clipboard(e);
    }
    ui_.set_status(ui_.idle_outcome());
}

} // namespace vell
