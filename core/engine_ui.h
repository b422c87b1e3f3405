#pragma once
// What the clip logic asks of the window around it.

#include "core/list_box.h"
#include "core/outcome.h"

#include <functional>
#include <string>

namespace vell {

class EngineUi {
public:
    virtual ~EngineUi() = default;
    virtual ListBox& history_box() = 0; // `list`
    virtual ListBox& paste_box() = 0;   // `stack`
    // listClick: shows the selected item of that list and makes it active.
    virtual void list_click(bool paste) = 0;
    // Draws the active list bold black and the other one grey.
    virtual void draw_active_list(bool paste) = 0;
    virtual void show_settings_panel() = 0;
    virtual void set_status(Outcome o) = 0;
    // Shown for a moment, then the idle outcome again.
    virtual void flash_status(Outcome o) = 0;
    // Ready, or logging off.
    virtual Outcome idle_outcome() const = 0;
    virtual void show_message(const std::string& text) = 0;
    // The first new capture after the first poll (enables `l_autosave`).
    virtual void history_changed_set() = 0;
    // Runs a command that reads the clipboard once the contents are readable:
    // at once, or after a read under way (this program's own write included).
    virtual void when_clipboard_read(std::function<void()> command) { command(); }
};

} // namespace vell
