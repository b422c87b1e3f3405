// The dump file layout byte for byte, round trips, rebuilt blocks and a reader
// that refuses every malformed file.

#include "dump/batch_decoder.h"
#include "dump/dump_format.h"
#include "dump/save_dump.h"
#include "dump_fixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <unistd.h>

using namespace std::string_literals;
using namespace vell;
using namespace vell::test;

namespace {

// Uses EXPECT because ASSERT needs a function returning void; after a failed write the caller
// still gets the bytes written so far.
std::string written(const entry_list& history, const entry_list& paste_list)
{
    StringSink sink;
    EXPECT_TRUE(write_dump(sink, history, paste_list));
    return sink.bytes();
}

// Read on one thread and on two: both readers must agree on every file.
std::optional<DumpLists> parsed(std::string_view file)
{
    // Each reader gets a source of its own, so both start at the first byte.
    MemorySource source(file), again(file);
    std::optional<DumpLists> one = read_dump(source), two = read_dump_batched(again);
    EXPECT_EQ(one.has_value(), two.has_value());
    // Lists can be compared only when both readers accepted; a split verdict has already failed
    // above. The one-thread result is returned, so callers check that one and rely on this
    // comparison for the other.
    if (one && two) {
        EXPECT_EQ(first_difference(*one, *two), "");
    }
    return one;
}

// Gives two digits and a space for each byte, so "a" becomes "61 ". The loop variable must be
// unsigned: as a negative char, 0xff shifted right would index before the table.
std::string hex(std::string_view s)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
        out += digits[c >> 4];
        out += digits[c & 15];
        out += ' ';
    }
    return out;
}

// A valid file built by hand from pieces, so single fields can be swapped for bad ones.
struct hand_item {
    // Every size counts the terminator, so a one-letter caption is stored as size 2.
    std::string caption = le32(2) + "c\0"s;
    std::string hash_time = le32(7) + le64(1.5);
    // Two groups, each with its own size: first the clipboard block, then the text. Both hold one
    // UTF-16 letter and its two-byte terminator, hence 4.
    std::string txt = le32(4) + "a\0\0\0"s + le32(4) + "a\0\0\0"s;
    std::string rtf = le32(3) + "r1\0"s;
    // The block and the markup differ on purpose, so a reader that mixed them up would be noticed.
    std::string htm = le32(3) + "h1\0"s + le32(3) + "m1\0"s;

    // The format has no field tags, so this order is the layout. The defaults add up to 6 + 12 +
    // 16 + 7 + 14 = 55 bytes.
    std::string bytes() const { return caption + hash_time + txt + rtf + htm; }
};

// Takes both counts from the vectors, so they match the items given. Files with wrong counts have
// to be put together without this function.
std::string hand_file(const std::vector<std::string>& history, const std::vector<std::string>& paste_list)
{
    std::string f = header + le32(int64_t(history.size()));
    for (auto& i : history)
        f += i;
    f += le32(int64_t(paste_list.size()));
    for (auto& i : paste_list)
        f += i;
    return f;
}

// Owns a fresh directory and removes it with its contents on scope exit, which also covers a test
// that an ASSERT leaves early.
struct temp_dir {
    std::filesystem::path path;
    temp_dir()
    {
        std::string tmpl = (std::filesystem::temp_directory_path() / "vell-dump-XXXXXX").string();
        path = ::mkdtemp(tmpl.data());
    }
    ~temp_dir() { std::filesystem::remove_all(path); }
};

} // namespace

// Checks both directions against the same literal bytes: the writer must produce them and the
// readers must turn them back into the items. A change made alike in writer and reader would pass
// a round trip but fails here.
TEST(DumpFormat, ExactBytes)
{
    const double time = 45000.5; // 12:00:00, 15/03/2023
    struct exact_case {
        const char* name;
        entry_list history, paste_list;
        // Written as adjacent literals, one per field, joined at compile time. The s suffix keeps
        // the zeros, at which a plain character pointer would end.
        std::string file;
    } cases[] = {
        {"both lists empty",
         {},
         {},
         ".Vellichorandium\0"s
         "\0\0\0\0"s
         "\0\0\0\0"s},
        {"4-byte caption and a 3-character TXT",
         {make_item({.caption = "abcd", .hash = 0x11223344, .time = time, .txt = u"xyz"})},
         {},
         ".Vellichorandium\0"s
         "\x01\0\0\0"s
         "\x05\0\0\0"s
         "abcd\0"s
         "\x44\x33\x22\x11"s
         "\0\0\0\0\x10\xf9\xe5\x40"s
         "\x08\0\0\0"s
         "x\0y\0z\0\0\0"s
         "\x08\0\0\0"s
         "x\0y\0z\0\0\0"s
         "\xff\xff\xff\xff"s
         "\xff\xff\xff\xff"s
         "\0\0\0\0"s},
        {"RTF and HTM, no TXT, in the paste-list",
         {},
         {make_item({.caption = "\xE2\x80\xA2",
                     .rtf = "{\\rtf1 hi}",
                     .htm_block = "Version:0.9\r\n<b>hi</b>",
                     .htm = "<b>hi</b>"})},
         ".Vellichorandium\0"s
         "\0\0\0\0"s
         "\x01\0\0\0"s
         "\x04\0\0\0"s
         "\xE2\x80\xA2\0"s
         "\0\0\0\0"s
         "\0\0\0\0\0\0\0\0"s
         "\xff\xff\xff\xff"s
         "\x0b\0\0\0"s
         "{\\rtf1 hi}\0"s
         "\x17\0\0\0"s
         "Version:0.9\r\n<b>hi</b>\0"s
         "\x0a\0\0\0"s
         "<b>hi</b>\0"s},
        {"HTM block without markup",
         {make_item({.caption = "", .hash = 5, .htm_block = "Version:0.9\r\n", .htm = ""})},
         {},
         ".Vellichorandium\0"s
         "\x01\0\0\0"s
         "\x01\0\0\0"s
         "\0"s
         "\x05\0\0\0"s
         "\0\0\0\0\0\0\0\0"s
         "\xff\xff\xff\xff"s
         "\xff\xff\xff\xff"s
         "\x0e\0\0\0"s
         "Version:0.9\r\n\0"s
         "\x01\0\0\0"s
         "\0"s
         "\0\0\0\0"s},
    };
    // 17 bytes of header and two counts of 4.
    EXPECT_EQ(cases[0].file.size(), 25u);
    // One item adds 4 + 5 for the caption, 4 + 8 for hash and time, 4 + 8 for the TXT block, 4 + 8
    // for its text, and 4 + 4 for the two absent formats: 53.
    EXPECT_EQ(cases[1].file.size(), 25u + 53u);

    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Compared as hex so that a mismatch is readable even in zeros and other unprintable
        // bytes.
        EXPECT_EQ(hex(written(c.history, c.paste_list)), hex(c.file));
        auto back = parsed(c.file);
        ASSERT_TRUE(back);
        EXPECT_EQ(first_difference(back->history, c.history), "");
        EXPECT_EQ(first_difference(back->paste_list, c.paste_list), "");
    }
}

TEST(DumpFormat, LargeItemsRoundTripThroughARealFile)
{
    // Several MiB per format, with non-ASCII text and surrogate pairs.
    std::u16string big_txt;
    // Counts UTF-16 units, so this is over 6 MiB of bytes, and the file holds it twice, as block
    // and as text. Every 97th step adds four units, the last two of them a surrogate pair.
    for (size_t i = 0; big_txt.size() < (3u << 20); ++i) {
        big_txt += char16_t(u'a' + i % 26);
        if (i % 97 == 0)
            big_txt += u"\u00e9\u4e2d\U0001F600";
    }
    std::string big_rtf = "{\\rtf1 ";
    while (big_rtf.size() < (2u << 20))
        big_rtf += "\\b bold\\b0 \\'e9 text\\par ";
    big_rtf += "}";
    std::string markup;
    while (markup.size() < (4u << 20))
        markup += "<p>caf\xC3\xA9 <i>x</i></p>";
    std::string big_htm_block = "Version:0.9\r\nStartFragment:0000000000\r\n" + markup;

    // The last two items look alike but differ in the file: one has no format at all, the other
    // has all three present and empty, so its flags must come back set and its blocks must hold
    // just a terminator.
    entry_list history = {
        make_item({.caption = "first",
                   .hash = 0xDEADBEEF,
                   .time = 45292.378159722,
                   .txt = big_txt,
                   .rtf = big_rtf,
                   .htm_block = big_htm_block,
                   .htm = markup}),
        make_item({.caption = "only text \xE2\x80\xA6", .hash = 1, .time = -2.25, .txt = u"x"}),
        make_item({.caption = "", .hash = 0, .time = 0}), // no format at all
        make_item(
            {.caption = "empty texts", .hash = 2, .time = 1e-9, .txt = u"", .rtf = "", .htm_block = "", .htm = ""}),
    };
    entry_list paste_list = {
        make_item({.caption = "\xE2\x80\xA2 rtf", .hash = 0xFFFFFFFF, .time = 45000.999988426, .rtf = big_rtf}),
        make_item({.caption = "\xE2\x80\xA2 htm", .hash = 7, .time = 3.0, .htm_block = big_htm_block, .htm = markup}),
    };

    temp_dir dir;
    const auto path = (dir.path / "big.Vellichorandium").string();
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    {
        FdSink sink(fd);
        // An EXPECT, so that a failed write still reaches the close below.
        EXPECT_TRUE(write_dump(sink, history, paste_list));
    }
    // The test owns the descriptor: this succeeds only if the sink has left it open.
    ASSERT_EQ(::close(fd), 0);

    auto back = load_dump(path);
    ASSERT_TRUE(back);
    EXPECT_EQ(first_difference(back->history, history), "");
    EXPECT_EQ(first_difference(back->paste_list, paste_list), "");
    // Guards the size of the test data itself. The first item alone stores the text and the markup
    // block and its cut markup at full length, so shrinking the strings above would fail here
    // instead of quietly making the test small.
    EXPECT_GT(std::filesystem::file_size(path), 20u << 20);
}

// With a buffer of one byte every size, hash and time is split over several reads or writes, and
// the other small sizes move the splits to other places. None of the 25 pairs may change the file
// or the items read from it.
TEST(DumpFormat, BufferSizesDoNotChangeTheBytes)
{
    entry_list history = {
        make_item({.caption = "one",
                   .hash = 3,
                   .time = 1.5,
                   .txt = u"hello world",
                   .rtf = "{\\rtf1 r}",
                   .htm_block = "Version:0.9\r\n<i>h</i>",
                   .htm = "<i>h</i>"}),
        make_item({.caption = "two", .txt = u"\u00fc"}),
    };
    entry_list paste_list = {make_item({.caption = "three", .rtf = "{}"})};
    const std::string expected = written(history, paste_list);

    temp_dir dir;
    const auto path = (dir.path / "small").string();
    for (size_t write_cap : {1, 3, 7, 64, 4096}) {
        for (size_t read_cap : {1, 2, 5, 64, 4096}) {
            SCOPED_TRACE(std::to_string(write_cap) + "/" + std::to_string(read_cap));
            int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            ASSERT_GE(fd, 0);
            {
                FdSink sink(fd, write_cap);
                EXPECT_TRUE(write_dump(sink, history, paste_list));
            }
            ASSERT_EQ(::close(fd), 0);

            fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            // Room for one byte more than expected, so a file that is too long shows up as a
            // difference instead of being cut to the right length.
            std::string on_disk(expected.size() + 1, '\0');
            on_disk.resize(size_t(::read(fd, on_disk.data(), on_disk.size())));
            EXPECT_EQ(on_disk, expected);

            ::lseek(fd, 0, SEEK_SET);
            // The check above has moved the file offset, hence the seek back to the start. The
            // source is told the file's length and the buffer size separately.
            FdSource source(fd, expected.size(), read_cap);
            auto back = read_dump(source);
            ::close(fd);
            // Checked after the close, as a failed ASSERT leaves the test at once and would leave
            // the descriptor open.
            ASSERT_TRUE(back);
            EXPECT_EQ(first_difference(back->history, history), "");
            EXPECT_EQ(first_difference(back->paste_list, paste_list), "");
        }
    }
}

// Writes to /dev/full fail for lack of space although opening it works, so the error can only come
// from the sink's writes.
TEST(DumpFormat, FullDeviceFailsTheWrite)
{
    int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        GTEST_SKIP() << "no /dev/full";
    // The text takes about 200000 bytes and the buffer 4096, so the sink meets the error while
    // items are still being written, not just at the end.
    entry_list history = {make_item({.caption = "x", .txt = std::u16string(100000, u'x')})};
    FdSink sink(fd, 4096);
    EXPECT_FALSE(write_dump(sink, history, {}));
    EXPECT_TRUE(sink.failed());
    ::close(fd);

    fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    FdSink small(fd); // everything fits the buffer: the final flush must fail
    EXPECT_FALSE(write_dump(small, {}, {}));
    ::close(fd);
}

// A stored block is cut at its first zero and given a terminator, while a text loses only its last
// unit. So the TXT block a, 0, b, 0 becomes a, 0, but the same units stored as text give "a", a
// zero and "b".
TEST(DumpFormat, BlocksAreRebuiltFromWhatIsStored)
{
    struct rebuild_case {
        const char* name;
        std::string txt, rtf, htm; // the stored groups
        // The expected blocks in bytes, terminator included: one zero for RTF and HTM, two for
        // TXT. An empty vector means that the format is absent.
        block txt_mem, rtf_mem, htm_mem;
        std::u16string txt_text;
        std::string htm_text;
        // In the first case the text "a" equals what the cut block holds and needs no copy, while
        // the markup "m" is not in the block "h" and does. An empty markup counts as a view even
        // over the block "hh".
        bool txt_view, htm_view; // the same as the block's, so no copy of its own
    } cases[] = {
        {"zero inside every block",
         le32(8) + "a\0\0\0b\0\0\0"s + le32(4) + "a\0\0\0"s,
         le32(5) + "ab\0cd"s,
         le32(6) + "h\0tail"s + le32(2) + "m\0"s,
         {'a', 0, 0, 0},
         {'a', 'b', 0},
         {'h', 0},
         u"a",
         "m",
         true,
         false},
        {"no zero in any block",
         le32(4) + "a\0b\0"s + le32(6) + "a\0b\0\0\0"s,
         le32(3) + "rtf"s,
         le32(2) + "hh"s + le32(1) + "\0"s,
         {'a', 0, 'b', 0, 0, 0},
         {'r', 't', 'f', 0},
         {'h', 'h', 0},
         u"ab",
         "",
         true,
         true},
        {"empty blocks",
         le32(0) + le32(2) + "\0\0"s,
         le32(0),
         le32(0) + le32(1) + "\0"s,
         {0, 0},
         {0},
         {0},
         u"",
         "",
         true,
         true},
        {"texts keep inner zeros",
         le32(2) + "\0\0"s + le32(8) + "a\0\0\0b\0\0\0"s,
         le32(-1),
         le32(1) + "\0"s + le32(4) + "x\0y\0"s,
         {0, 0},
         {},
         {0},
         u"a\0b"s,
         "x\0y"s,
         false,
         false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        hand_item h;
        h.caption = le32(5) + "cap\0\0"s; // the caption is kept as stored
        h.hash_time = le32(0x01020304) + le64(45000.25);
        h.txt = c.txt;
        h.rtf = c.rtf;
        h.htm = c.htm;
        auto back = parsed(hand_file({h.bytes()}, {}));
        ASSERT_TRUE(back);
        ASSERT_EQ(back->history.size(), 1u);
        const entry& e = *back->history[0];
        // Of the five stored bytes only the last, the terminator, is dropped; the zero before it
        // stays part of the caption.
        EXPECT_EQ(caption_of(e), "cap\0"s);
        EXPECT_EQ(e.hash, 0x01020304u);
        EXPECT_EQ(e.time, 45000.25);
        EXPECT_TRUE(e.txt_ok);
        // Size 0 and size -1 are different: 0 gives a present block holding only its terminator,
        // -1 an absent one with the flag off.
        EXPECT_EQ(e.rtf_ok, !c.rtf_mem.empty());
        EXPECT_TRUE(e.htm_ok);
        EXPECT_EQ(e.txt_mem, c.txt_mem);
        // The size is in bytes, not in UTF-16 units, and includes the terminator.
        EXPECT_EQ(e.txt_size(), int32_t(c.txt_mem.size()));
        EXPECT_EQ(e.rtf_mem, c.rtf_mem);
        EXPECT_EQ(e.rtf_size(), int32_t(c.rtf_mem.size()));
        EXPECT_EQ(e.htm_mem, c.htm_mem);
        EXPECT_EQ(e.htm_size(), int32_t(c.htm_mem.size()));
        EXPECT_EQ(e.txt(), c.txt_text);
        EXPECT_EQ(e.htm(), c.htm_text);
        EXPECT_EQ(e.txt_is_view(), c.txt_view);
        EXPECT_EQ(e.htm_is_view(), c.htm_view);
    }
}

TEST(DumpFormat, MalformedFilesAreRefused)
{
    // Puts the changed item second, after a valid one and before a valid paste-list. The reader
    // must then refuse the whole file although it has already decoded an item.
    auto with = [](auto change) {
        hand_item h;
        change(h);
        return hand_file({hand_item{}.bytes(), h.bytes()}, {hand_item{}.bytes()});
    };
    const std::string valid = with([](hand_item&) {});
    ASSERT_TRUE(parsed(valid)); // the pieces below differ from it in one field only
    const std::string item = hand_item{}.bytes();

    // The cases sit on either side of what is allowed. A block size may be -1 or 0, but nothing
    // below -1; captions and texts must hold at least their terminator, so 0 is refused for them;
    // TXT sizes must be even, as they count bytes of UTF-16.
    struct bad_case {
        const char* name;
        std::string file;
    } cases[] = {
        {"magic in other letter case", ".VELLICHORANDIUM\0"s + le32(0) + le32(0)},
        {"magic with one lower-case letter", ".vellichorandium\0"s + le32(0) + le32(0)},
        {"version 1", ".Vellichorandium\x01"s + le32(0) + le32(0)},
        {"version 255", ".Vellichorandium\xff"s + le32(0) + le32(0)},
        {"empty file", ""},
        {"negative history count", header + le32(-1) + le32(0)},
        {"negative paste count", header + le32(0) + le32(-5)},
        {"count beyond the file", header + le32(2) + item + le32(0)},
        {"huge count", header + le32(0x7fffffff) + item + le32(0)},
        {"paste count beyond the file", header + le32(0) + le32(1)},
        {"caption size 0", with([](hand_item& h) { h.caption = le32(0); })},
        {"caption size -1", with([](hand_item& h) { h.caption = le32(-1); })},
        {"caption size beyond the file", with([](hand_item& h) { h.caption = le32(0x7fffffff) + "c\0"s; })},
        {"TXT size -2", with([](hand_item& h) { h.txt = le32(-2); })},
        {"TXT size odd", with([](hand_item& h) { h.txt = le32(3) + "a\0\0"s + le32(4) + "a\0\0\0"s; })},
        {"TXT size beyond the file", with([](hand_item& h) { h.txt = le32(0x7ffffffe) + "a\0\0\0"s; })},
        {"TXT text size -1", with([](hand_item& h) { h.txt = le32(4) + "a\0\0\0"s + le32(-1); })},
        {"TXT text size 0", with([](hand_item& h) { h.txt = le32(4) + "a\0\0\0"s + le32(0); })},
        {"TXT text size odd", with([](hand_item& h) { h.txt = le32(4) + "a\0\0\0"s + le32(3) + "a\0\0"s; })},
        {"TXT text size beyond the file",
         with([](hand_item& h) { h.txt = le32(4) + "a\0\0\0"s + le32(0x40000000) + "a\0\0\0"s; })},
        {"RTF size -2", with([](hand_item& h) { h.rtf = le32(-2); })},
        {"RTF size minimum int", with([](hand_item& h) { h.rtf = le32(INT32_MIN); })},
        {"RTF size beyond the file", with([](hand_item& h) { h.rtf = le32(0x7fffffff) + "r\0"s; })},
        {"HTM size -3", with([](hand_item& h) { h.htm = le32(-3); })},
        {"HTM text size -1", with([](hand_item& h) { h.htm = le32(3) + "h1\0"s + le32(-1); })},
        {"HTM text size 0", with([](hand_item& h) { h.htm = le32(3) + "h1\0"s + le32(0); })},
        {"HTM text size beyond the file", with([](hand_item& h) { h.htm = le32(3) + "h1\0"s + le32(1000); })},
    };
    for (auto& c : cases)
        EXPECT_FALSE(parsed(c.file)) << c.name;
}

// Nothing in the layout is optional at the end, since even an absent format stores its size, so a
// file short of a single byte is incomplete.
TEST(DumpFormat, EveryTruncationIsRefusedAndTrailingBytesIgnored)
{
    entry_list history = {
        make_item({.caption = "one",
                   .hash = 9,
                   .time = 2.5,
                   .txt = u"text",
                   .rtf = "{\\rtf1 x}",
                   .htm_block = "Version:0.9\r\n<b>x</b>",
                   .htm = "<b>x</b>"}),
        make_item({.caption = "", .txt = u""}),
    };
    entry_list paste_list = {make_item({.caption = "\xE2\x80\xA2 p", .htm_block = "v", .htm = ""})};
    const std::string file = written(history, paste_list);

    // Starts at 0, so the empty file and cuts inside the header are covered as well.
    for (size_t n = 0; n < file.size(); ++n)
        EXPECT_FALSE(parsed(std::string_view(file).substr(0, n))) << "cut at " << n;

    // The reader is done after the last paste-list item that the count announces, whatever
    // follows.
    auto whole = parsed(file + "trailing bytes");
    ASSERT_TRUE(whole);
    EXPECT_EQ(first_difference(*whole, DumpLists{history, paste_list}), "");
}

TEST(DumpFormat, RandomMutationsNeverYieldABrokenItem)
{
    entry_list history = {
        make_item({.caption = "one",
                   .hash = 9,
                   .time = 2.5,
                   .txt = u"text",
                   .rtf = "{\\rtf1 x}",
                   .htm_block = "Version:0.9\r\n<b>x</b>",
                   .htm = "<b>x</b>"}),
        make_item({.caption = "two", .txt = u"zz"}),
    };
    entry_list paste_list = {make_item({.caption = "p", .rtf = "{}", .htm_block = "h", .htm = "h"})};
    const std::string file = written(history, paste_list);
    const int32_t interesting[] = {-2, -1, 0, 1, 2, 3, 0x7fffffff, INT32_MIN, 1000};

    // The standard fixes the sequence of mt19937 for a given seed, so a round number in a failure
    // message leads to the same file again.
    std::mt19937 rng(20240315);
    int accepted = 0;
    for (int round = 0; round < 20000; ++round) {
        std::string f = file;
        int edits = 1 + int(rng() % 4);
        // The truncating edit can leave nothing, and the remainder by a size of 0 below is
        // undefined, so the edits stop there.
        for (int k = 0; k < edits && !f.empty(); ++k) {
            size_t at = rng() % f.size();
            switch (rng() % 5) {
            case 0: f[at] = char(f[at] ^ (1 << (rng() % 8))); break;
            case 1: f[at] = char(rng()); break;
            // Fewer than four bytes are replaced near the end, so this edit can also lengthen the
            // file.
            case 2: f.replace(at, 4, le32(interesting[rng() % std::size(interesting)])); break;
            case 3: f.resize(at); break;
            case 4: f.erase(at, 1 + rng() % 8); break;
            }
        }
        // Also compares the two readers on every mutated file, refused ones included.
        auto back = parsed(f);
        if (!back)
            continue;
        ++accepted;
        // Whatever the reader accepts is well formed and survives being written again.
        for (auto* list : {&back->history, &back->paste_list})
            for (const entry_ptr& e : *list)
                ASSERT_EQ(block_fault(*e), "") << "round " << round;
        // Compares with the items just read, not with the original ones, as an accepted mutation
        // may have changed their contents. The blocks were normalised by the first read and must
        // not change any more.
        auto again = parsed(written(back->history, back->paste_list));
        ASSERT_TRUE(again) << "round " << round;
        ASSERT_EQ(first_difference(*again, *back), "") << "round " << round;
    }
    // Byte flips in captions and texts keep a file valid, so some must pass.
    EXPECT_GT(accepted, 0);
}

// Many items, so that the reader hands batches to its helper and decodes some
// itself: the same lists as one thread reads, from a real file; and the same
// refusal, with nothing kept, where the file is cut or damaged in a later batch.
TEST(DumpFormat, TwoThreadsReadWhatOneThreadReads)
{
    entry_list history, paste_list;
    for (uint32_t i = 0; i < 9000; ++i) {
        const std::string n = std::to_string(i);
        // Lengths run from 0 to 699 letters plus the item's number, so items differ in size and a
        // lost or swapped one is noticed.
        const std::u16string text = std::u16string(size_t(i % 700), u'x') + std::u16string(n.begin(), n.end());
        item_fields f{.caption = i % 7 ? "" : "own caption " + n,
                      .hash = i * 2654435761u,
                      .time = 45000.0 + i,
                      .txt = text};
        if (i % 5 == 0) {
            f.htm_block = "Version:0.9\r\n<b>" + n + "</b>";
            f.htm = "<b>" + n + "</b>";
        }
        if (i % 11 == 0)
            f.rtf = "{\\rtf1 " + n + "}";
        if (i == 4500)
            f.txt = std::u16string(size_t(3) << 20, u'y'); // a batch full by its bytes
        entry e = make_entry(f);
        // The derived caption depends on the finished entry, so it is set after make_entry and
        // before the entry is moved into its item.
        if (f.caption.empty())
            e.set_caption(history_caption(e));
        history.push_back(make_item(std::move(e)));
    }
    for (uint32_t i = 0; i < 2100; ++i)
        paste_list.push_back(
            make_item({.caption = "\xE2\x80\xA2 p", .hash = i, .txt = u"p" + std::u16string(i % 50, u'q')}));
    const std::string file = written(history, paste_list);

    temp_dir dir;
    const auto path = (dir.path / "many.Vellichorandium").string();
    // Every call overwrites the same path and truncates it first, so a shorter damaged file keeps
    // no tail of the one before.
    auto load = [&](std::string_view bytes) {
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
        ::close(fd);
        return load_dump(path);
    };
    auto back = load(file);
    ASSERT_TRUE(back);
    MemorySource one(file);
    auto one_thread = read_dump(one);
    ASSERT_TRUE(one_thread);
    // The two comparisons fail for different reasons: this one when the loader departs from the
    // one-thread reader, the next when what was read departs from what was written.
    EXPECT_EQ(first_difference(*back, *one_thread), "");
    EXPECT_EQ(first_difference(*back, DumpLists{history, paste_list}), "");

    // Where the items of later batches start in the file.
    size_t at_item_7000 = 0, at_paste_2050 = 0;
    {
        std::string prefix = written(entry_list(history.begin(), history.begin() + 7000), {});
        // The shorter file differs from the full one only in its history count, a field of fixed
        // width, so offsets found in it hold for the full file too.
        at_item_7000 = prefix.size() - 4; // less the paste-list's count
        // Nothing to subtract here: the file ends with paste item 2049, just where item 2050
        // starts in the full one.
        at_paste_2050 = written(history, entry_list(paste_list.begin(), paste_list.begin() + 2050)).size();
    }
    struct damage {
        const char* name;
        std::string file;
    };
    std::string odd_txt = file;
    // Item 7000's text block size (after its caption, hash and time) made odd.
    {
        int32_t caption;
        // Copied out because the offset need not be aligned for an int32_t.
        std::memcpy(&caption, odd_txt.data() + at_item_7000, 4);
        // Skips the caption's size field, the caption, and 4 + 8 bytes of hash and time, and lands
        // on the low byte of the TXT block size. Item 7000 has the text "7000", so its size of 10
        // becomes 11.
        odd_txt[at_item_7000 + 4 + size_t(caption) + 12] ^= 1;
    }
    // The second cut falls inside item 7000's caption, 6 bytes after its size field. The third
    // leaves only one byte of the HTM size that ends paste item 2049, so all the items before it
    // are intact.
    const damage cases[] = {
        {"cut in the first batch", file.substr(0, 1000)},
        {"cut in a later batch", file.substr(0, at_item_7000 + 10)},
        {"cut in the paste-list's second batch", file.substr(0, at_paste_2050 - 3)},
        {"a text size odd in a later batch", odd_txt},
    };
    for (const damage& c : cases) {
        // Checked through a real file and again from memory, where the one-thread and the batched
        // reader must both refuse.
        EXPECT_FALSE(load(c.file)) << c.name;
        EXPECT_FALSE(parsed(c.file)) << c.name;
    }
}
