// The settings and window keys as the program reads, limits and writes them.

#include "settings/settings.h"
#include "settings/ini_file.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

using namespace vell;

// Nothing is put at the path, so every value checked here comes from a default, and the last check
// catches a read that creates the file.
TEST(Settings, NoFileGivesDefaultsAndWritesNothing)
{
    TempFolder dir;
    const std::string path = settings_file_path(dir.path().string() + "/");
    EXPECT_EQ(path, dir.path().string() + "/Vellichorandium.ini");
    SettingsValues v = read_settings(path);
    EXPECT_EQ(v.max_hist, 2048);
    EXPECT_EQ(v.max_str, 16);
    EXPECT_EQ(v.all_type, 2);
    EXPECT_EQ(v.autosave_min, 0);
    EXPECT_TRUE(v.save_exit);
    EXPECT_TRUE(v.keep_clipboard);
    EXPECT_EQ(normalize_all_type(v.all_type), 2);
    // apply_limits changes v in place and returns one flag for each value it had to change. The
    // defaults already lie within the limits, so no flag may be set.
    const ClampResult clamped = apply_limits(v);
    EXPECT_FALSE(clamped.max_hist || clamped.max_str || clamped.autosave_min);
    EXPECT_EQ(autosave_interval_ms(v.autosave_min), 0);

    const FullGeometry g = read_full_geometry(path);
    EXPECT_EQ((std::array{g.x, g.y, g.w, g.h, g.list_s, g.save_s}), (std::array{0, 0, 640, 480, 180, 10}));
    const SquarePos p = read_square_pos(path);
    EXPECT_EQ(p.x, 16);
    EXPECT_EQ(p.y, 16);
    EXPECT_FALSE(std::filesystem::exists(path));
}

// A Settings section as the file holds it, and the values after load_settings'
// normalising and clamping.
struct LoadCase {
    const char* what;
    // Goes straight after the [Settings] header, so each key line carries its own line feed.
    std::string section_lines;
    // Rows that give five values leave keep_clipboard at its own default, true, which is also what
    // a file without the key gives.
    SettingsValues loaded; // after normalize_all_type and apply_limits
    // In the order max_hist, max_str, autosave_min. An empty {} means nothing was clamped; a
    // changed All_Type has no flag here.
    ClampResult clamped;
    // 64 bits wide because the largest autosave, 2147483647 minutes, is 128849018820000 ms, far
    // past 32 bits.
    int64_t interval_ms;
};

TEST(Settings, LoadTable)
{
    // Numbers out of range and unreadable text end differently: All_Type 0, 4 and -4 become 1,
    // while "two" falls back to the default 2. Some keys are spelt in another case on purpose,
    // since lookup must ignore it.
    const LoadCase cases[] = {
        {"All_Type 0 is as is", "All_Type=0\n", {2048, 16, 1, 0, true}, {}, 0},
        {"All_Type 4 is as is", "All_Type=4\n", {2048, 16, 1, 0, true}, {}, 0},
        {"All_Type 3 stays", "All_Type=3\n", {2048, 16, 3, 0, true}, {}, 0},
        {"All_Type garbage gives newline", "All_Type=two\n", {2048, 16, 2, 0, true}, {}, 0},
        {"Max_Hist 0 is raised to 1", "Max_Hist=0\n", {1, 16, 2, 0, true}, {true, false, false}, 0},
        {"Max_Hist negative is raised to 1", "Max_Hist=-40\n", {1, 16, 2, 0, true}, {true, false, false}, 0},
        {"Max_Str 0 is raised to 1", "Max_Str=0\n", {2048, 1, 2, 0, true}, {false, true, false}, 0},
        {"Max_Hist in hexadecimal", "Max_Hist=0x10\n", {16, 16, 2, 0, true}, {}, 0},
        {"Save_exit 5 is true", "Save_exit=5\n", {2048, 16, 2, 0, true}, {}, 0},
        {"Save_exit garbage gives true", "Save_exit=no\n", {2048, 16, 2, 0, true}, {}, 0},
        {"Save_exit 0 is false", "Save_exit=0\n", {2048, 16, 2, 0, false}, {}, 0},
        {"Keep_Clipboard 0 is off", "Keep_Clipboard=0\n", {2048, 16, 2, 0, true, false}, {}, 0},
        {"Keep_Clipboard garbage gives on", "keep_clipboard=off\n", {2048, 16, 2, 0, true, true}, {}, 0},
        {"Autosave 1 is one minute", "Autosave=1\n", {2048, 16, 2, 1, true}, {}, 60000},
        {"Autosave -5 is off", "Autosave=-5\n", {2048, 16, 2, 0, true}, {false, false, true}, 0},
        {"Autosave at the top of 32 bits",
         "Autosave=2147483647\n",
         {2048, 16, 2, INT32_MAX, true},
         {},
         int64_t(INT32_MAX) * 60000},
        {"everything below its limit",
         "max_hist=-1\nMAX_STR=-2\nautosave=-3\nall_type=-4\n",
         {1, 1, 1, 0, true},
         {true, true, true},
         0},
        {"everything set",
         "Max_Hist=100\nMax_Str=2\nAll_Type=3\nAutosave=10\nSave_exit=0\n",
         {100, 2, 3, 10, false},
         {},
         600000},
    };
    TempFolder dir;
    const std::string path = dir.file("Vellichorandium.ini");
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The Max_Hist=7 under [Window] is a decoy: a reader that ignored sections would return 7
        // where the rows expect 2048. put_file truncates, so no lines of the previous case remain.
        put_file(path, "[Window]\nMax_Hist=7\n[Settings]\n" + c.section_lines);
        SettingsValues v = read_settings(path);
        // read_settings returns the raw numbers, so both steps are needed before comparing.
        // All_Type=4 is still 4 here and turns into 1 only through this call.
        v.all_type = normalize_all_type(v.all_type);
        const ClampResult r = apply_limits(v);
        EXPECT_EQ(v.max_hist, c.loaded.max_hist);
        EXPECT_EQ(v.max_str, c.loaded.max_str);
        EXPECT_EQ(v.all_type, c.loaded.all_type);
        EXPECT_EQ(v.autosave_min, c.loaded.autosave_min);
        EXPECT_EQ(v.save_exit, c.loaded.save_exit);
        EXPECT_EQ(v.keep_clipboard, c.loaded.keep_clipboard);
        EXPECT_EQ(r.max_hist, c.clamped.max_hist);
        EXPECT_EQ(r.max_str, c.clamped.max_str);
        EXPECT_EQ(r.autosave_min, c.clamped.autosave_min);
        // The interval is taken from the limited value: Autosave=-5 is first raised to 0, and 0
        // minutes gives 0 ms, which means off.
        EXPECT_EQ(autosave_interval_ms(v.autosave_min), c.interval_ms);
    }
}

// Normalising and limiting would turn both values into 1. The raw 4 and 0 must come through, and
// the byte comparison shows that reading does not write corrected values back.
TEST(Settings, ReadDoesNotNormaliseSoTheFileKeepsItsValueUntilStored)
{
    TempFolder dir;
    const std::string path = dir.file("Vellichorandium.ini");
    put_file(path, "[Settings]\nAll_Type=4\nMax_Hist=0\n");
    const SettingsValues v = read_settings(path);
    EXPECT_EQ(v.all_type, 4);
    EXPECT_EQ(v.max_hist, 0);
    EXPECT_EQ(file_bytes(path), "[Settings]\nAll_Type=4\nMax_Hist=0\n");
}

TEST(Settings, WriteAllKeysInOrder)
{
    TempFolder dir;
    const std::string path = dir.file("Vellichorandium.ini");
    // With no file yet, the write creates one with plain line feeds and the keys in their fixed
    // order.
    ASSERT_TRUE(write_settings(path, {1, 16, 1, 0, false, false}));
    EXPECT_EQ(file_bytes(path),
              "[Settings]\nMax_Hist=1\nMax_Str=16\nAll_Type=1\nAutosave=0\nSave_exit=0\nKeep_Clipboard=0\n");

    // Over an existing file: values replaced in place, Window and unknown lines kept.
    put_file(path, "[Window]\r\nFull_X=5\r\n\r\n[SETTINGS]\r\nAutosave=9\r\nMine=1\r\n");
    // [SETTINGS] matches despite its case and keeps its spelling. Autosave has a line already and
    // changes there; the five missing keys follow at the end of the section in the usual order,
    // with the CRLF endings of the file.
    ASSERT_TRUE(write_settings(path, {300, 2, 3, 15, true}));
    EXPECT_EQ(file_bytes(path), "[Window]\r\nFull_X=5\r\n\r\n[SETTINGS]\r\nAutosave=15\r\nMine=1\r\n"
                                "Max_Hist=300\r\nMax_Str=2\r\nAll_Type=3\r\nSave_exit=1\r\nKeep_Clipboard=1\r\n");
    const SettingsValues back = read_settings(path);
    EXPECT_EQ(back.max_hist, 300);
    EXPECT_EQ(back.max_str, 2);
    EXPECT_EQ(back.all_type, 3);
    EXPECT_EQ(back.autosave_min, 15);
    EXPECT_TRUE(back.save_exit);
    EXPECT_TRUE(back.keep_clipboard);
}

TEST(Settings, WriteFailureIsReported)
{
    TempFolder dir;
    // The folder "gone" is never made, so the file cannot be created. Each writer has to return
    // false and must not make the folder itself.
    const std::string path = dir.file("gone/Vellichorandium.ini");
    EXPECT_FALSE(write_settings(path, settings_defaults));
    EXPECT_FALSE(write_full_geometry(path, full_geometry_defaults));
    EXPECT_FALSE(write_square_pos(path, square_pos_defaults));
    EXPECT_FALSE(write_window_reset(path));
}

TEST(SpinText, WholeNumbersOnly)
{
    // 0 stands both for a real zero and for text that is no whole number. Overflow is not clamped:
    // 2147483647 is kept, but 2147483648 gives 0. Hexadecimal is refused here, although the
    // settings file accepts 0x10 as 16.
    const std::pair<std::string_view, int32_t> cases[] = {
        {"42", 42},
        {" 42 ", 42},
        {"-5", -5},
        {"+5", 5},
        {"007", 7},
        {"0", 0},
        {"-0", 0},
        {"-2147483648", INT32_MIN},
        {"2147483647", INT32_MAX},
        {"-", 0},
        {"+", 0},
        {"", 0},
        {"1.5", 0},
        {"1,5", 0},
        {"abc", 0},
        {"12a", 0},
        {"$10", 0},
        {"0x10", 0},
        {"1 2", 0},
        {"--1", 0},
        {"2147483648", 0},
        {"-2147483649", 0},
        {"99999999999999999999", 0},
    };
    // The quotes in the message make the empty text and the surrounding spaces visible when a case
    // fails.
    for (const auto& [text, value] : cases)
        EXPECT_EQ(spin_text_value(text), value) << '"' << text << '"';
}

TEST(SpinText, LoneMinusInTheBoxes)
{
    // Enter in the autosave box holding "-": autosave off, nothing to rewrite.
    SettingsValues v{2048, 16, 2, 5, true};
    // The lone minus reads as 0. That is a valid autosave value, so apply_limits leaves it and
    // sets no flag, whereas max_hist below has a minimum of 1 and the same 0 is raised and
    // flagged.
    v.autosave_min = spin_text_value("-");
    ClampResult r = apply_limits(v);
    EXPECT_EQ(v.autosave_min, 0);
    EXPECT_FALSE(r.autosave_min) << "the box keeps showing the minus sign";
    EXPECT_EQ(autosave_interval_ms(v.autosave_min), 0);

    // The same text in the history box: raised to 1 and the box rewritten.
    v.max_hist = spin_text_value("-");
    r = apply_limits(v);
    EXPECT_EQ(v.max_hist, 1);
    EXPECT_TRUE(r.max_hist);

    TempFolder dir;
    const std::string path = dir.file("Vellichorandium.ini");
    // Stores the limited values, so the file holds 0 and 1 and no trace of the minus sign.
    ASSERT_TRUE(write_settings(path, v));
    EXPECT_EQ(read_settings(path).autosave_min, 0);
    EXPECT_EQ(read_settings(path).max_hist, 1);
}

TEST(WindowKeys, MissingListWidthsReadNarrowerThanReset)
{
    TempFolder dir;
    const std::string path = dir.file("Vellichorandium.ini");
    // List_S, Save_S and Pos_Y are left out. Each missing key falls back alone, to 180, 10 and 16,
    // while the keys present keep their values, the negative Pos_X included.
    put_file(path, "[Window]\nFull_X=10\nFull_Y=20\nFull_W=800\nFull_H=600\nPos_X=-5\n");
    FullGeometry g = read_full_geometry(path);
    EXPECT_EQ((std::array{g.x, g.y, g.w, g.h, g.list_s, g.save_s}), (std::array{10, 20, 800, 600, 180, 10}));
    SquarePos p = read_square_pos(path);
    EXPECT_EQ(p.x, -5);
    EXPECT_EQ(p.y, 16);

    ASSERT_TRUE(write_window_reset(path));
    // Pos_X stays fifth because keys already in the file are replaced where they stand; the three
    // missing ones are added after it. The reset writes 256 and 64, not the 180 and 10 that
    // missing keys read as.
    EXPECT_EQ(file_bytes(path), "[Window]\nFull_X=0\nFull_Y=0\nFull_W=640\nFull_H=480\nPos_X=16\n"
                                "List_S=256\nSave_S=64\nPos_Y=16\n");
    g = read_full_geometry(path);
    EXPECT_EQ((std::array{g.x, g.y, g.w, g.h, g.list_s, g.save_s}), (std::array{0, 0, 640, 480, 256, 64}));
    p = read_square_pos(path);
    EXPECT_EQ(p.x, 16);
    EXPECT_EQ(p.y, 16);
}

TEST(WindowKeys, FullAndSquareWritesKeepEachOther)
{
    TempFolder dir;
    const std::string path = dir.file("Vellichorandium.ini");
    put_file(path, "[Settings]\nMax_Hist=9\n");
    // There is no [Window] section yet, so this write adds one after a blank line, and the square
    // position then joins the same section.
    ASSERT_TRUE(write_full_geometry(path, {1, 2, 3, 4, 5, 6}));
    ASSERT_TRUE(write_square_pos(path, {-7, 8}));
    EXPECT_EQ(file_bytes(path), "[Settings]\nMax_Hist=9\n\n[Window]\nFull_X=1\nFull_Y=2\nFull_W=3\nFull_H=4\n"
                                "List_S=5\nSave_S=6\nPos_X=-7\nPos_Y=8\n");
    // This time the keys exist already. Pos_X and Max_Hist are read afterwards to show that
    // replacing the geometry leaves its neighbours and the other section alone.
    ASSERT_TRUE(write_full_geometry(path, {11, 12, 13, 14, 15, 16}));
    const FullGeometry g = read_full_geometry(path);
    EXPECT_EQ((std::array{g.x, g.y, g.w, g.h, g.list_s, g.save_s}), (std::array{11, 12, 13, 14, 15, 16}));
    EXPECT_EQ(read_square_pos(path).x, -7);
    EXPECT_EQ(read_settings(path).max_hist, 9);
}

} // namespace

namespace {

TEST(PickKeys, DefaultsReadBackAndKeepTheRest)
{
    TempFolder dir;
    const std::string path = dir.file("Vellichorandium.ini");
    // No file exists at this point, so both values are defaults.
    PickSettings p = read_pick_settings(path);
    EXPECT_FALSE(p.paste_after_pick);
    EXPECT_EQ(p.paste_key, "ctrl+v");

    put_file(path, "[Settings]\r\nMax_Hist=7\r\nPaste_Key=\r\n");
    EXPECT_EQ(read_pick_settings(path).paste_key, "ctrl+v") << "an empty key is the default";
    // Paste_After_Pick is written first yet ends up last: it has no line and is appended, while
    // the empty Paste_Key line is filled where it stands.
    ASSERT_TRUE(write_paste_after_pick(path, true));
    ASSERT_TRUE(write_paste_key(path, "shift+insert"));
    EXPECT_EQ(file_bytes(path), "[Settings]\r\nMax_Hist=7\r\nPaste_Key=shift+insert\r\nPaste_After_Pick=1\r\n");
    p = read_pick_settings(path);
    EXPECT_TRUE(p.paste_after_pick);
    EXPECT_EQ(p.paste_key, "shift+insert");
    // A line break in the value would start a new section in the file, so the write is refused and
    // the key stored before must still be there.
    EXPECT_FALSE(write_paste_key(path, "ctrl+v\n[Other]")) << "a value never adds lines";
    EXPECT_EQ(read_pick_settings(path).paste_key, "shift+insert");
    EXPECT_FALSE(write_paste_key(dir.file("gone/x.ini"), "ctrl+v"));
}

} // namespace
