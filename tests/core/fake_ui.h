#pragma once
// A window stand-in for the clip logic: list boxes in memory and a record of
// what was shown.

#include "core/clip_engine.h"
#include "core/engine_ui.h"
#include "core/memory_clipboard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vell::test {

struct FakeUi : EngineUi {
    MemoryListBox list, stack;
    std::vector<Outcome> colors;  // every outcome shown, set or flashed
    std::vector<Outcome> flashes; // flashed only
    std::vector<std::string> messages;
    std::vector<bool> clicks; // list_click calls: true for the paste-list
    int settings_panel_shown = 0;
    int history_changed_calls = 0;
    bool active_paste = false;
    Outcome idle = Outcome::ready;

    ListBox& history_box() override { return list; }
    ListBox& paste_box() override { return stack; }
    void list_click(bool paste) override { clicks.push_back(paste); }
    void draw_active_list(bool paste) override { active_paste = paste; }
    void show_settings_panel() override { ++settings_panel_shown; }
    void set_status(Outcome c) override { colors.push_back(c); }
    void flash_status(Outcome c) override
    {
        colors.push_back(c);
        flashes.push_back(c);
    }
    Outcome idle_outcome() const override { return idle; }
    void show_message(const std::string& text) override { messages.push_back(text); }
    void history_changed_set() override { ++history_changed_calls; }

    Outcome last_flash() const { return flashes.empty() ? Outcome::ready : flashes.back(); }
};

// The clip logic with an in-memory clipboard and FakeUi around it.
struct EngineTest : ::testing::Test {
    MemoryClipboard cb;
    FakeUi ui;
    ClipEngine engine{cb, ui};
    static constexpr MemoryClipboard::format_ids ids{};

    // Another program copies these formats (empty ones are left out).
    void copy(std::u16string_view t, std::string html = {}, std::string rtf = {})
    {
        std::vector<MemoryClipboard::format_entry> f;
        if (!html.empty())
            f.push_back({ids.html, true, html + '\0'});
        if (!rtf.empty())
            f.push_back({ids.rtf, true, rtf + '\0'});
        if (!t.empty())
            f.push_back({CF_UNICODETEXT, true, MemoryClipboard::wide_bytes(t)});
        cb.other_sets(f);
    }
};

} // namespace vell::test
