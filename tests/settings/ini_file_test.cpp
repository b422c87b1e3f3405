// The INI layer against real files: what reads give, and what writes change.

#include "settings/ini_file.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <sys/stat.h>

using vell::IniFile;

namespace {

using namespace std::string_literals;

// One file and the number it must give. The text is a std::string because some rows contain NUL
// bytes, which would end a plain C string.
struct ReadCase {
    const char* what;
    std::string text; // the whole file
    int32_t expected; // read_integer("Settings", "Max_Hist", -77)
};

// No row expects this value as a real reading, so getting it back means that the text was refused
// or the key not found.
constexpr int32_t def = -77;

// For rows that only vary the value. Rows about headers, line ends or key names spell out the
// whole file.
std::string settings_with(const std::string& value)
{
    return "[Settings]\nMax_Hist=" + value + "\n";
}

TEST(IniRead, IntegerTable)
{
    // Hex digits, after 0x or $, are taken as a 32-bit pattern: 0x80000000 gives INT32_MIN, while
    // the same number in decimal, 2147483648, is out of range and gives the default. The size of
    // the number counts, not its digits, so 0x0000000000010 is still 16. A sign may stand before
    // the prefix but not after it. Text left over after the number refuses the whole value:
    // "12abc" is not 12.
    const ReadCase cases[] = {
        {"decimal", settings_with("5"), 5},
        {"0x lower", settings_with("0x10"), 16},
        {"0X upper, mixed digits", settings_with("0X1fA"), 0x1FA},
        {"dollar", settings_with("$10"), 16},
        {"dollar lower digits", settings_with("$ff"), 255},
        {"hex all ones is a 32-bit pattern", settings_with("$FFFFFFFF"), -1},
        {"hex top bit", settings_with("0x80000000"), INT32_MIN},
        {"hex largest positive", settings_with("0x7fffffff"), INT32_MAX},
        {"hex beyond 32 bits", settings_with("0x100000000"), def},
        {"hex leading zeros", settings_with("0x0000000000010"), 16},
        {"negative hex", settings_with("-0x10"), -16},
        {"negative dollar", settings_with("-$10"), -16},
        {"negative", settings_with("-5"), -5},
        {"plus sign", settings_with("+7"), 7},
        {"blanks around value", settings_with("   42 \t "), 42},
        {"blanks around key and =", "[Settings]\n  Max_Hist   =  8  \n", 8},
        {"blanks inside brackets", " [ Settings ] \nMax_Hist=3\n", 3},
        {"quoted value", settings_with("\"17\""), 17},
        {"single-quoted value", settings_with("'18'"), 18},
        {"leading zeros are decimal", settings_with("0010"), 10},
        {"many leading zeros", settings_with("00000000000000000000000012"), 12},
        {"int32 max", settings_with("2147483647"), INT32_MAX},
        {"int32 min", settings_with("-2147483648"), INT32_MIN},
        {"one above int32 max", settings_with("2147483648"), def},
        {"one below int32 min", settings_with("-2147483649"), def},
        {"beyond 64 bits", settings_with("99999999999999999999999"), def},
        {"letters", settings_with("abc"), def},
        {"trailing letters", settings_with("12abc"), def},
        {"inner blank", settings_with("1 2"), def},
        {"blank after sign", settings_with("- 5"), def},
        {"fraction", settings_with("1.5"), def},
        {"exponent", settings_with("1e3"), def},
        {"empty", settings_with(""), def},
        {"lone minus", settings_with("-"), def},
        {"lone dollar", settings_with("$"), def},
        {"lone 0x", settings_with("0x"), def},
        {"sign after prefix", settings_with("0x-5"), def},
        {"two signs", settings_with("--5"), def},
        {"bad hex digit", settings_with("$1G"), def},
        {"unbalanced quotes", settings_with("\"17"), def},
        {"binary bytes", settings_with("\x01\x02\xff\xfe"), def},
        {"NUL byte inside", settings_with("5"s + '\0' + "9"), def},
        {"names in other case", "[sETTINGS]\nmax_HIST=9\n", 9},
        {"CRLF line ends", "[Settings]\r\nMax_Hist=6\r\n", 6},
        {"no final line end", "[Settings]\nMax_Hist=4", 4},
        {"UTF-8 byte order mark", "\xEF\xBB\xBF[Settings]\nMax_Hist=11\n", 11},
        {"duplicate key: first wins", "[Settings]\nMax_Hist=1\nMax_Hist=2\n", 1},
        {"duplicate section: first wins", "[Settings]\nMax_Hist=1\n[Settings]\nMax_Hist=2\n", 1},
        {"same key in another section", "[Window]\nMax_Hist=1\n[Settings]\nMax_Str=3\n", def},
        {"other section first", "[Window]\nMax_Hist=1\n\n[Settings]\nMax_Hist=2\n", 2},
        {"key before any section", "Max_Hist=5\n[Settings]\n", def},
        {"commented out", "[Settings]\n;Max_Hist=5\n", def},
        {"missing section", "[Window]\nFull_X=5\n", def},
        {"missing key", "[Settings]\nMax_Str=5\n", def},
        {"empty file", "", def},
        {"header without bracket is no header", "[Settings\nMax_Hist=5\n", def},
        {"key name is not a prefix match", "[Settings]\nMax_Hist2=5\nMax=6\n", def},
        {"binary junk around the section",
         "\x00\x01\xff\xfe\n"s + "\x80garbage=\x00\n"s + "[Settings]\nMax_Hist=21\n\xff\xfe\x00\x00\n"s, 21},
    };
    TempFolder dir;
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.file("t.ini");
        // Replaces the file of the previous row, so a row sees only its own text.
        put_file(path, c.text);
        EXPECT_EQ(IniFile(path).read_integer("Settings", "Max_Hist", def), c.expected);
    }
}

TEST(IniRead, BoolIsAnyNonZeroInteger)
{
    struct Case {
        std::string value;
        bool with_true_default;
        bool with_false_default;
    };
    // The two defaults tell a value that was read from one that was not: "5" gives true with both,
    // while "yes" is no integer and gives back whichever default was passed.
    const Case cases[] = {
        {"1", true, true},     {"0", false, false},  {"5", true, true}, {"-1", true, true},
        {"0x0", false, false}, {"yes", true, false}, {"", true, false},
    };
    TempFolder dir;
    const std::string path = dir.file("b.ini");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        put_file(path, "[Settings]\nSave_exit=" + c.value + "\n");
        EXPECT_EQ(IniFile(path).read_bool("Settings", "Save_exit", true), c.with_true_default);
        EXPECT_EQ(IniFile(path).read_bool("Settings", "Save_exit", false), c.with_false_default);
    }
}

TEST(IniRead, FilesThatCannotBeReadGiveDefaults)
{
    TempFolder dir;
    const std::string missing = dir.file("none.ini");
    EXPECT_EQ(IniFile(missing).read_integer("Settings", "Max_Hist", 2048), 2048);
    EXPECT_TRUE(IniFile(missing).read_bool("Settings", "Save_exit", true));
    EXPECT_FALSE(std::filesystem::exists(missing)) << "a read must not create the file";

    // A folder in the file's place.
    std::filesystem::create_directory(dir.file("folder.ini"));
    EXPECT_EQ(IniFile(dir.file("folder.ini")).read_integer("Settings", "Max_Hist", 7), 7);

    // A FIFO with no writer would block an ordinary open forever.
    const std::string fifo = dir.file("fifo.ini");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(IniFile(fifo).read_integer("Settings", "Max_Hist", 8), 8);
    // Writing must refuse the FIFO as well; an ordinary open for writing would wait for a reader.
    EXPECT_FALSE(IniFile(fifo).write_integer("Settings", "Max_Hist", 1));
}

TEST(IniRead, HugeLinesAreReadPast)
{
    TempFolder dir;
    const std::string path = dir.file("huge.ini");
    // 8 << 20 is 8388608 bytes. The line is used twice, once as a value in another section and
    // once without an equals sign inside [Settings], so the reader must get past both kinds to
    // reach Max_Hist.
    const std::string long_line(8 << 20, 'x');
    put_file(path, "[Window]\nJunk=" + long_line + "\n[Settings]\n" + long_line + "\nMax_Hist=33\n");
    EXPECT_EQ(IniFile(path).read_integer("Settings", "Max_Hist", 0), 33);
    // Adding a key has to carry the long lines along; the reads after it show that the old key is
    // still found.
    EXPECT_TRUE(IniFile(path).write_integer("Settings", "Max_Str", 2));
    EXPECT_EQ(IniFile(path).read_integer("Settings", "Max_Str", 0), 2);
    EXPECT_EQ(IniFile(path).read_integer("Settings", "Max_Hist", 0), 33);
}

// Writes: the exact bytes before and after, so any change to an unrelated
// line shows.
struct WriteCase {
    const char* what;
    std::string before;
    std::string after;
};

// Runs one write against each row's starting bytes and compares the whole file afterwards. The
// write must also report success, so rows for refused writes do not belong here. The count is
// passed because the array arrives as a bare pointer.
void check_writes(const WriteCase* cases, size_t count, const std::function<bool(IniFile&)>& write)
{
    TempFolder dir;
    for (size_t i = 0; i < count; ++i) {
        const WriteCase& c = cases[i];
        SCOPED_TRACE(c.what);
        const std::string path = dir.file("w.ini");
        put_file(path, c.before);
        IniFile ini(path);
        EXPECT_TRUE(write(ini));
        EXPECT_EQ(file_bytes(path), c.after);
    }
}

TEST(IniWrite, SingleKeyChangesOnlyItsValue)
{
    // Holds a Max_Hist in the wrong section, which a write to [Settings] must not touch. It ends
    // in a blank line, so a new section can follow without another one being added.
    const std::string others = "; a comment\n"
                               "[Window]\n"
                               "Full_X=5\n"
                               "Max_Hist=999\n"
                               "a line without equals\n"
                               "\n";
    // A replaced value keeps what stands before it but loses the blanks after it: "max_hist =
    // 0x10  " becomes "max_hist =  -12". A new key goes after the section's last line that is not
    // blank. A new section is set off by one blank line unless the file is empty or already ends
    // in one. Added lines use the file's own line ends, and a missing last line end is supplied
    // only when something is added after it.
    const WriteCase cases[] = {
        {"replace in place", others + "[Settings]\nMax_Hist=5\nUnknown=x\n\n[Other]\nk=v\n",
         others + "[Settings]\nMax_Hist=-12\nUnknown=x\n\n[Other]\nk=v\n"},
        {"replace keeps the key's spelling and blanks", "[settings]\n  max_hist =  0x10  \nMax_Str=1\n",
         "[settings]\n  max_hist =  -12\nMax_Str=1\n"},
        {"replace only the first duplicate", "[Settings]\nMax_Hist=1\nMax_Hist=2\n",
         "[Settings]\nMax_Hist=-12\nMax_Hist=2\n"},
        {"replace keeps CRLF", "[Settings]\r\nMax_Hist=5\r\nMax_Str=3\r\n",
         "[Settings]\r\nMax_Hist=-12\r\nMax_Str=3\r\n"},
        {"replace a longer value shrinks the file", "[Settings]\nMax_Hist=1234567890\n; end\n",
         "[Settings]\nMax_Hist=-12\n; end\n"},
        {"replace a last line without line end", "[Settings]\nMax_Hist=5", "[Settings]\nMax_Hist=-12"},
        {"new key after the section's last line, before the blank lines",
         others + "[Settings]\nMax_Str=3\n\n\n[Other]\nk=v\n",
         others + "[Settings]\nMax_Str=3\nMax_Hist=-12\n\n\n[Other]\nk=v\n"},
        {"new key in an empty section", "[Settings]\n[Window]\nFull_X=1\n",
         "[Settings]\nMax_Hist=-12\n[Window]\nFull_X=1\n"},
        {"new key in a last section without line end", "[Settings]\nMax_Str=3",
         "[Settings]\nMax_Str=3\nMax_Hist=-12\n"},
        {"new key uses CRLF", "[Settings]\r\nMax_Str=3\r\n\r\n[Window]\r\nFull_X=1\r\n",
         "[Settings]\r\nMax_Str=3\r\nMax_Hist=-12\r\n\r\n[Window]\r\nFull_X=1\r\n"},
        {"new section at the end", others, others + "[Settings]\nMax_Hist=-12\n"},
        {"new section after a line without line end", "[Window]\nFull_X=1",
         "[Window]\nFull_X=1\n\n[Settings]\nMax_Hist=-12\n"},
        {"new section uses CRLF", "[Window]\r\nFull_X=1\r\n",
         "[Window]\r\nFull_X=1\r\n\r\n[Settings]\r\nMax_Hist=-12\r\n"},
        {"empty file", "", "[Settings]\nMax_Hist=-12\n"},
        {"binary bytes and NULs kept", "\x00\xff\n"s + "[Settings]\nMax_Hist=1\n\x01\x00=\x02\n"s,
         "\x00\xff\n"s + "[Settings]\nMax_Hist=-12\n\x01\x00=\x02\n"s},
        {"byte order mark kept", "\xEF\xBB\xBF[Settings]\nMax_Hist=1\n", "\xEF\xBB\xBF[Settings]\nMax_Hist=-12\n"},
    };
    // The value -12 has three characters, so it is longer than "5" and shorter than "1234567890":
    // the rows make the file both grow and shrink.
    check_writes(cases, std::size(cases), [](IniFile& ini) { return ini.write_integer("Settings", "Max_Hist", -12); });
}

TEST(IniWrite, SeveralKeysInOrder)
{
    // Keys already present are changed where they stand and keep their spelling; the others are
    // added together in the order given. In the second row FULL_Y stays above the note, and Full_X
    // and Full_W follow it, since a comment counts as a line of the section.
    const WriteCase cases[] = {
        {"missing file's worth", "", "[Window]\nFull_X=0\nFull_Y=-1\nFull_W=640\n"},
        {"some present, some new, other lines kept",
         "[Settings]\nMax_Hist=5\n\n[window]\nFULL_Y=9\n; note\n\n[Other]\nx=1\n",
         "[Settings]\nMax_Hist=5\n\n[window]\nFULL_Y=-1\n; note\nFull_X=0\nFull_W=640\n\n[Other]\nx=1\n"},
    };
    check_writes(cases, std::size(cases), [](IniFile& ini) {
        return ini.write_integers("Window", {{"Full_X", 0}, {"Full_Y", -1}, {"Full_W", 640}});
    });
}

TEST(IniWrite, BoolsAreOneAndZero)
{
    TempFolder dir;
    const std::string path = dir.file("s.ini");
    IniFile ini(path);
    // The file does not exist yet, so the first write also creates it with its section.
    ASSERT_TRUE(ini.write_bool("Settings", "Save_exit", false));
    EXPECT_EQ(file_bytes(path), "[Settings]\nSave_exit=0\n");
    ASSERT_TRUE(ini.write_bool("Settings", "Save_exit", true));
    EXPECT_EQ(file_bytes(path), "[Settings]\nSave_exit=1\n");
}

TEST(IniWrite, ReadByAnotherObjectSeesTheWrite)
{
    TempFolder dir;
    const std::string path = dir.file("s.ini");
    IniFile writer(path);
    IniFile reader(path);
    // This read comes before the file exists. An object that kept its first result would still
    // answer 2048 after the other one writes.
    EXPECT_EQ(reader.read_integer("Settings", "Max_Hist", 2048), 2048);
    ASSERT_TRUE(writer.write_integer("Settings", "Max_Hist", 100));
    EXPECT_EQ(reader.read_integer("Settings", "Max_Hist", 2048), 100);
    EXPECT_EQ(IniFile(path).read_integer("settings", "max_hist", 2048), 100);
    // The smallest value has no positive counterpart in 32 bits, so code that negates it to form
    // the digits would overflow.
    ASSERT_TRUE(writer.write_integer("Settings", "Max_Hist", INT32_MIN));
    EXPECT_EQ(reader.read_integer("Settings", "Max_Hist", 2048), INT32_MIN);

    // The file was changed by another program in between: its new line survives.
    put_file(path, file_bytes(path) + "Added=1\n");
    // This writer has already written to the file, so the added line survives only if it reads the
    // file afresh before changing it. [Settings] is the only section, so Added belongs to it.
    ASSERT_TRUE(writer.write_integer("Settings", "Max_Str", 4));
    EXPECT_EQ(reader.read_integer("Settings", "Added", 0), 1);
    EXPECT_EQ(reader.read_integer("Settings", "Max_Str", 0), 4);
}

TEST(IniWrite, NamesThatWouldBreakTheFileAreRefused)
{
    TempFolder dir;
    const std::string path = dir.file("s.ini");
    const std::string before = "[Settings]\nMax_Hist=5\n";
    put_file(path, before);
    IniFile ini(path);
    // A line feed in the name would split the entry into two lines.
    EXPECT_FALSE(ini.write_integer("Settings", "Max\nHist", 1));
    EXPECT_FALSE(ini.write_integer("Settings", "A=B", 1));
    EXPECT_FALSE(ini.write_integer("Settings", "", 1));
    // The bracket would close the section header too early.
    EXPECT_FALSE(ini.write_integer("Set]tings", "Max_Hist", 1));
    // The first pair is valid and the second is not. Max_Hist must still be 5 in the comparison
    // below, so one bad name has to stop the whole group before anything is written.
    EXPECT_FALSE(ini.write_integers("Settings", {{"Max_Hist", 1}, {"[X]", 2}}));
    EXPECT_EQ(file_bytes(path), before);
}

} // namespace
