/*
 * Maps the program's options and window positions to keys in two sections of the settings file.
 * The readers and writers build an IniFile from the given path for a single call, so nothing is
 * held between calls and a changed file is seen at the next read. Values pass through as they are:
 * apply_limits, normalize_all_type and autosave_interval_ms are separate steps that the caller has
 * to take. Related keys go out together in one write, while single switches have a reader and a
 * writer of their own.
 */
#include "settings/settings.h"

#include "settings/ini_file.h"

#include <charconv>

namespace vell {

// Each key falls back to its own default when it is missing or not a valid integer, so a missing
// file gives all the defaults. Numbers out of range come back as stored, since no limits are
// applied here.
SettingsValues read_settings(const std::string& ini_path)
{
    const IniFile ini(ini_path);
    const SettingsValues& d = settings_defaults;
    SettingsValues v;
    v.max_hist = ini.read_integer(settings_section, "Max_Hist", d.max_hist);
    v.max_str = ini.read_integer(settings_section, "Max_Str", d.max_str);
    v.all_type = ini.read_integer(settings_section, "All_Type", d.all_type);
    v.autosave_min = ini.read_integer(settings_section, "Autosave", d.autosave_min);
    v.save_exit = ini.read_bool(settings_section, "Save_exit", d.save_exit);
    v.keep_clipboard = ini.read_bool(settings_section, "Keep_Clipboard", d.keep_clipboard);
    return v;
}

// Keeps 2 and 3 and turns any other number into 1, zero and negatives included.
int32_t normalize_all_type(int32_t all_type)
{
    return (all_type == 2 || all_type == 3) ? all_type : 1;
}

// Raises values that are too low in place and flags the ones it changed, so the caller can tell
// which were corrected: a max_hist of 0 becomes 1 with r.max_hist set. There are no upper limits,
// and all_type is left alone.
ClampResult apply_limits(SettingsValues& values)
{
    ClampResult r;
    if (values.max_hist < 1) {
        values.max_hist = 1;
        r.max_hist = true;
    }
    if (values.max_str < 1) {
        values.max_str = 1;
        r.max_str = true;
    }
    if (values.autosave_min < 0) {
        values.autosave_min = 0;
        r.autosave_min = true;
    }
    return r;
}

int64_t autosave_interval_ms(int32_t autosave_min)
{
    // The widening comes before the multiplication because 32 bits would overflow from 35792
    // minutes on. 5 minutes give 300000; zero or less gives 0.
    return autosave_min > 0 ? int64_t(autosave_min) * 60000 : 0;
}

// Stores the values as given, without applying limits. All six keys share one write, so the file
// is locked and changed once and a single result covers them all.
bool write_settings(const std::string& ini_path, const SettingsValues& values)
{
    IniFile ini(ini_path);
    return ini.write_integers(settings_section, {
                                                    {"Max_Hist", values.max_hist},
                                                    {"Max_Str", values.max_str},
                                                    {"All_Type", values.all_type},
                                                    {"Autosave", values.autosave_min},
                                                    {"Save_exit", values.save_exit ? 1 : 0},
                                                    {"Keep_Clipboard", values.keep_clipboard ? 1 : 0},
                                                });
}

PickSettings read_pick_settings(const std::string& ini_path)
{
    const IniFile ini(ini_path);
    PickSettings p;
    p.paste_after_pick = ini.read_bool(settings_section, "Paste_After_Pick", false);
    // An empty value counts as unset, also when written as a pair of quotes, and leaves the
    // paste_key that PickSettings starts with.
    if (auto key = ini.read_string(settings_section, "Paste_Key"); key && !key->empty())
        p.paste_key = *key;
    return p;
}

bool write_paste_after_pick(const std::string& ini_path, bool on)
{
    return IniFile(ini_path).write_bool(settings_section, "Paste_After_Pick", on);
}

// Returns false without touching the file when key holds a line break, which would otherwise start
// a new line in the file.
bool write_paste_key(const std::string& ini_path, std::string_view key)
{
    return IniFile(ini_path).write_string(settings_section, "Paste_Key", key);
}

bool read_keep_history(const std::string& ini_path)
{
    // On unless the file holds an integer 0. Text that is no number, such as no, also gives the
    // default, true.
    return IniFile(ini_path).read_bool(settings_section, "Keep_History", true);
}

bool write_keep_history(const std::string& ini_path, bool on)
{
    return IniFile(ini_path).write_bool(settings_section, "Keep_History", on);
}

bool read_hotkey_notice(const std::string& ini_path)
{
    return IniFile(ini_path).read_bool(settings_section, "Hotkey_Notice", true);
}

bool write_hotkey_notice(const std::string& ini_path, bool show)
{
    return IniFile(ini_path).write_bool(settings_section, "Hotkey_Notice", show);
}

// Reads a typed decimal number, with 0 for anything that is not one. Unlike parse_profile_integer
// it trims spaces and tabs itself and takes no hexadecimal: " -12 " gives -12, while "12a", "$10"
// and an empty text give 0.
int32_t spin_text_value(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // Digits only: from_chars on an unsigned type takes no sign of its own.
    uint64_t magnitude = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        return 0;
    // The negative side reaches one further, so -2147483648 is accepted but 2147483648 gives 0.
    // The negation below is done in 64 bits because that magnitude does not fit in int32_t.
    if (magnitude > (negative ? 0x80000000ull : 0x7FFFFFFFull))
        return 0;
    return negative ? int32_t(-int64_t(magnitude)) : int32_t(magnitude);
}

// Each number falls back separately, so a file with only some of the keys gives a mix of stored
// and default values. Sizes and positions are not checked against any range.
FullGeometry read_full_geometry(const std::string& ini_path)
{
    const IniFile ini(ini_path);
    const FullGeometry& d = full_geometry_defaults;
    FullGeometry g;
    g.x = ini.read_integer(window_section, "Full_X", d.x);
    g.y = ini.read_integer(window_section, "Full_Y", d.y);
    g.w = ini.read_integer(window_section, "Full_W", d.w);
    g.h = ini.read_integer(window_section, "Full_H", d.h);
    g.list_s = ini.read_integer(window_section, "List_S", d.list_s);
    g.save_s = ini.read_integer(window_section, "Save_S", d.save_s);
    return g;
}

SquarePos read_square_pos(const std::string& ini_path)
{
    const IniFile ini(ini_path);
    const SquarePos& d = square_pos_defaults;
    return {ini.read_integer(window_section, "Pos_X", d.x), ini.read_integer(window_section, "Pos_Y", d.y)};
}

bool write_full_geometry(const std::string& ini_path, const FullGeometry& g)
{
    IniFile ini(ini_path);
    return ini.write_integers(window_section, {
                                                  {"Full_X", g.x},
                                                  {"Full_Y", g.y},
                                                  {"Full_W", g.w},
                                                  {"Full_H", g.h},
                                                  {"List_S", g.list_s},
                                                  {"Save_S", g.save_s},
                                              });
}

bool write_square_pos(const std::string& ini_path, const SquarePos& p)
{
    IniFile ini(ini_path);
    return ini.write_integers(window_section, {{"Pos_X", p.x}, {"Pos_Y", p.y}});
}

// Puts the reset values over both the full geometry and the square position in one write, so the
// two cannot end up half reset by a failure between separate writes. It changes only the file and
// takes its numbers from the reset constants, not from the defaults that the readers fall back to.
bool write_window_reset(const std::string& ini_path)
{
    const FullGeometry& g = full_geometry_reset;
    const SquarePos& p = square_pos_reset;
    IniFile ini(ini_path);
    return ini.write_integers(window_section, {
                                                  {"Full_X", g.x},
                                                  {"Full_Y", g.y},
                                                  {"Full_W", g.w},
                                                  {"Full_H", g.h},
                                                  {"List_S", g.list_s},
                                                  {"Save_S", g.save_s},
                                                  {"Pos_X", p.x},
                                                  {"Pos_Y", p.y},
                                              });
}

} // namespace vell
