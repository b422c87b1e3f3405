#pragma once
// The settings file's layout: the Settings section with its limits, and the
// Window section's geometry keys. Headless; the panel's controls and the
// autosave timer are driven from these results by the main form.

#include <cstdint>
#include <string>
#include <string_view>

namespace vell {

inline constexpr std::string_view settings_file_name = "Vellichorandium.ini";
inline constexpr std::string_view settings_section = "Settings";
inline constexpr std::string_view window_section = "Window";

// app_dir ends with a "/".
inline std::string settings_file_path(std::string_view app_dir)
{
    return std::string(app_dir) + std::string(settings_file_name);
}

struct SettingsValues {
    int32_t max_hist = 0;
    int32_t max_str = 0;
    int32_t all_type = 0;
    int32_t autosave_min = 0;
    bool save_exit = false;
    bool keep_clipboard = true;
};

// What a missing key reads as.
inline constexpr SettingsValues settings_defaults{2048, 16, 2, 0, true, true};

// The six keys as the file holds them; missing or unreadable ones give their
// defaults. Neither clamped nor normalised.
SettingsValues read_settings(const std::string& ini_path);

// 2 and 3 stay, anything else is 1.
int32_t normalize_all_type(int32_t all_type);

// Which values apply_limits raised, so only those spin boxes are rewritten.
struct ClampResult {
    bool max_hist = false;
    bool max_str = false;
    bool autosave_min = false;
};
ClampResult apply_limits(SettingsValues& values);

// The autosave timer's interval; 0 means autosave is off.
int64_t autosave_interval_ms(int32_t autosave_min);

// Max_Hist, Max_Str, All_Type, Autosave, Save_exit and Keep_Clipboard, in that
// order, in one write.
bool write_settings(const std::string& ini_path, const SettingsValues& values);

// A spin box's text as a number: anything but a whole number within 32 bits
// (a lone sign, a fraction, letters, nothing) is 0.
int32_t spin_text_value(std::string_view text);

// The picker: whether a pick is pasted into the window that had the focus,
// and the key combination that pastes there.
inline constexpr std::string_view default_paste_key = "ctrl+v";
struct PickSettings {
    bool paste_after_pick = false;
    std::string paste_key{default_paste_key};
};
PickSettings read_pick_settings(const std::string& ini_path);
bool write_paste_after_pick(const std::string& ini_path, bool on);
bool write_paste_key(const std::string& ini_path, std::string_view key);

// Whether the history is kept in the store across runs (Keep_History, on
// when missing).
bool read_keep_history(const std::string& ini_path);
bool write_keep_history(const std::string& ini_path, bool on);

// Whether the start-up box about hotkeys not being available is still to be
// shown (it is shown once, then only written to standard error).
bool read_hotkey_notice(const std::string& ini_path);
bool write_hotkey_notice(const std::string& ini_path, bool show);

// Window geometry.
struct FullGeometry {
    int32_t x = 0;
    int32_t y = 0;
    int32_t w = 0;
    int32_t h = 0;
    int32_t list_s = 0;
    int32_t save_s = 0;
};

struct SquarePos {
    int32_t x = 0;
    int32_t y = 0;
};

// What missing keys read as, and what "Reset pos." writes: the list widths
// reset wider than they read when missing.
inline constexpr FullGeometry full_geometry_defaults{0, 0, 640, 480, 180, 10};
inline constexpr SquarePos square_pos_defaults{16, 16};
inline constexpr FullGeometry full_geometry_reset{0, 0, 640, 480, 256, 64};
inline constexpr SquarePos square_pos_reset{16, 16};

FullGeometry read_full_geometry(const std::string& ini_path);
SquarePos read_square_pos(const std::string& ini_path);
// Full_X, Full_Y, Full_W, Full_H, List_S, Save_S in one write.
bool write_full_geometry(const std::string& ini_path, const FullGeometry& g);
// Pos_X, Pos_Y in one write.
bool write_square_pos(const std::string& ini_path, const SquarePos& p);
// All eight Window keys at their reset values, in one write.
bool write_window_reset(const std::string& ini_path);

} // namespace vell
