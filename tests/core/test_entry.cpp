#include "core/entry.h"
#include "core/text_digest.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <thread>

using namespace vell;

TEST(TextHash, KnownVectors)
{
    build_crc_table();
    EXPECT_EQ(text_hash(""), 0xD202EF8Du);
    EXPECT_EQ(text_hash("abc"), 0xA75D6850u);
    EXPECT_EQ(text_hash_parts({"a", "", "bc"}), 0xA75D6850u);
}

TEST(TimeText, Examples)
{
    struct Case {
        int y, mo, d, h, mi, s, ms;
        const char* text;
    } cases[] = {
        {2024, 4, 3, 9, 5, 7, 0, "9:05:07, 3/04/2024"},
        {2025, 1, 1, 0, 0, 0, 0, "0:00:00, 1/01/2025"},
        {2024, 12, 31, 23, 59, 59, 0, "23:59:59, 31/12/2024"},
        {2024, 12, 31, 23, 59, 59, 400, "23:59:59, 31/12/2024"}, // milliseconds dropped
        {1899, 12, 30, 0, 0, 0, 0, "0:00:00, 30/12/1899"},
    };
    for (auto& c : cases)
        EXPECT_EQ(time_text(make_time(c.y, c.mo, c.d, c.h, c.mi, c.s, c.ms)), c.text) << c.text;
    EXPECT_EQ(make_time(1899, 12, 30, 0, 0, 0), 0.0);
    EXPECT_EQ(make_time(1900, 1, 1, 12, 0, 0), 2.5);
}

TEST(Caption, Rules)
{
    std::string s200(200, 'x'), s201(201, 'x');
    struct Case {
        std::string in, out;
    } cases[] = {
        {"a\r\nb", "a b"},
        {"a\tb", "a b"},
        {"a\nb", "a b"},
        {"a\rb", "ab"},
        {s200, s200},
        {s201, s200 + "\xE2\x80\xA6"},
        {std::string(198, 'x') + "\r\r", std::string(198, 'x')},
        // 199 ASCII bytes and a two-byte letter crossing the cut: backed off.
        {std::string(199, 'x') + "\xC3\xA9" + "y", std::string(199, 'x') + "\xE2\x80\xA6"},
    };
    for (auto& c : cases)
        EXPECT_EQ(make_caption_text(c.in), c.out);
}

TEST(CopyLimited, OneMiBBoundaries)
{
    block b;
    std::u16string w(1048575, u'a');
    ASSERT_TRUE(copy_wide_limited(w, b, false, 1));
    EXPECT_EQ(b.size(), 2097152u);
    w.push_back(u'a');
    EXPECT_FALSE(copy_wide_limited(w, b, false, 1));
    EXPECT_TRUE(b.empty());
    EXPECT_TRUE(copy_wide_limited(w, b, true, 1));
    EXPECT_EQ(b.size(), 2097154u);

    std::string a(1048575, 'a');
    ASSERT_TRUE(copy_ansi_limited(a, b, false, 1));
    EXPECT_EQ(b.size(), 1048576u);
    a.push_back('a');
    EXPECT_FALSE(copy_ansi_limited(a, b, false, 1));
    EXPECT_TRUE(copy_ansi_limited(a, b, true, 1));
}

TEST(CopyLimited, StopsAtInnerZeroAndTerminates)
{
    block b;
    ASSERT_TRUE(copy_ansi_limited(std::string_view("ab\0cd", 5), b, false, 16));
    EXPECT_EQ(std::string(b.begin(), b.end()), std::string("ab\0", 3));
    ASSERT_TRUE(copy_wide_limited(std::u16string_view(u"ab\0cd", 5), b, false, 16));
    EXPECT_EQ(b.size(), 6u);
    EXPECT_EQ(block_wide_text(b), u"ab");
    ASSERT_TRUE(copy_wide_limited(std::u16string_view(), b, false, 16));
    EXPECT_EQ(b, block(2, 0));
    // UTF-16LE bytes as a clipboard gives them, odd trailing byte ignored.
    ASSERT_TRUE(copy_wide_limited_bytes(std::string_view("a\0b\0\0\0z\0", 8), b, false, 16));
    EXPECT_EQ(wide_from_block(b), u"ab");
    // max_str large enough to overflow 32 bits still gives a positive limit.
    EXPECT_GT(size_limit(0x7FFFFFFF), 0);
}

TEST(ClearEntry, StampsTimeAndEmpties)
{
    entry e;
    e.txt_ok = true;
    copy_wide_limited(u"x", e.txt_mem, true, 1);
    e.set_caption("c");
    e.hash = 5;
    clear_entry(e);
    EXPECT_FALSE(e.txt_ok);
    EXPECT_EQ(e.txt_size(), 0);
    EXPECT_TRUE(caption_of(e).empty());
    EXPECT_EQ(e.hash, 0u);
    EXPECT_GT(e.time, make_time(2020, 1, 1, 0, 0, 0));
}

// A caption is made from the first bytes of a text's UTF-8 only: the same
// caption as from the whole, wherever a character, a surrogate pair, a lone
// surrogate or a line end falls around the cut.
TEST(Caption, FromThePrefixAsFromTheWhole)
{
    const std::u16string pieces[] = {u"\U0001F600",
                                     u"\u00E9",
                                     u"\u20AC",
                                     u"\r\n",
                                     u"\r",
                                     u"\n",
                                     u"\t",
                                     u"\xD83D",
                                     u"\xDE00",
                                     u"\xD83D"
                                     u"a",
                                     u"\uFEFF",
                                     u""};
    for (size_t pad = caption_source_bytes - 8; pad <= caption_source_bytes + 4; ++pad)
        for (const std::u16string& piece : pieces)
            for (const std::u16string tail : {u"", u"z", u"\u00E9\u00E9\u00E9\u00E9"}) {
                const std::u16string text = std::u16string(pad, u'x') + piece + tail;
                const std::string whole = to_8bit(text);
                const std::string prefix = utf8_prefix(text, caption_source_bytes);
                EXPECT_EQ(prefix, whole.substr(0, caption_source_bytes)) << pad;
                EXPECT_EQ(make_caption_text(prefix), make_caption_text(whole)) << pad;
            }
    for (const std::u16string text : {u"", u"a", u"\U0001F600", u"\xD83D"}) {
        EXPECT_EQ(utf8_prefix(text, caption_source_bytes), to_8bit(text));
        EXPECT_EQ(utf8_prefix(text, 0), "");
    }
}

// An item's blocks are compact buffers: their bytes must survive copies,
// moves and resizes exactly, whatever their length, and wide text in them
// must stay aligned for UTF-16 units.
TEST(Block, KeepsItsBytesThroughCopyMoveAndResize)
{
    std::string big(16u << 20, '\0');
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = char(i * 131 % 251);
    const std::string cases[] = {"", std::string(1, '\0'), "abc", std::string("a\0b\0\0\0", 6), big};
    for (const std::string& bytes : cases) {
        SCOPED_TRACE(bytes.size());
        block b;
        b.assign(bytes);
        ASSERT_EQ(b.size(), bytes.size());
        EXPECT_EQ(b.empty(), bytes.empty());
        EXPECT_EQ(b.view(), bytes);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(b.data()) % alignof(char16_t), 0u);

        block copy = b;
        EXPECT_EQ(copy, b);
        if (!bytes.empty()) {
            EXPECT_NE(copy.data(), b.data());
        }
        block moved = std::move(copy);
        EXPECT_EQ(moved.view(), bytes);
        EXPECT_TRUE(copy.empty()); // NOLINT(bugprone-use-after-move): moved from leaves nothing
        copy = moved;
        copy = copy; // NOLINT(misc-redundant-expression): assigned to itself keeps its bytes
        EXPECT_EQ(copy.view(), bytes);

        moved.resize(bytes.size() + 3);
        EXPECT_EQ(moved.view().substr(0, bytes.size()), bytes);
        EXPECT_EQ(moved.view().substr(bytes.size()), std::string(3, '\0'));
        moved.resize(bytes.size() / 2);
        EXPECT_EQ(moved.view(), bytes.substr(0, bytes.size() / 2));
        moved.clear();
        EXPECT_TRUE(moved.empty());
        EXPECT_EQ(moved.size(), 0u);
    }
}

// All three blocks of one item are separate: a copy of the item has each
// block whole, and changing one of them leaves the others.
TEST(Block, AnItemsThreeBlocksStayApart)
{
    entry e;
    e.txt_ok = e.htm_ok = e.rtf_ok = true;
    copy_wide_limited(u"text", e.txt_mem, true, 1);
    copy_ansi_limited("Version:0.9\r\n<b>m</b>", e.htm_mem, true, 1);
    copy_ansi_limited("{\\rtf1 odd}", e.rtf_mem, true, 1); // an odd length with its terminator
    e.set_txt(block_wide_text(e.txt_mem));
    entry copy = e;
    EXPECT_EQ(copy.txt(), u"text");
    EXPECT_EQ(copy.txt_size(), 10);
    EXPECT_EQ(block_ansi_text(copy.htm_mem), "Version:0.9\r\n<b>m</b>");
    EXPECT_EQ(copy.rtf_size(), 12);
    EXPECT_EQ(block_ansi_text(copy.rtf_mem), "{\\rtf1 odd}");
    copy.htm_mem.clear();
    EXPECT_EQ(block_ansi_text(e.htm_mem), "Version:0.9\r\n<b>m</b>");
    EXPECT_EQ(copy.rtf_mem, e.rtf_mem);
    EXPECT_EQ(copy.txt_mem, e.txt_mem);
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool heap_counted = false; // its allocator keeps its own books, and finds leaks itself
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool heap_counted = false;
#else
constexpr bool heap_counted = true;
#endif
#else
constexpr bool heap_counted = true;
#endif

TEST(EntryPtr, TheLastOwnerFreesTheItemOnEitherThread)
{
    const auto heap = [] {
        const struct mallinfo2 m = mallinfo2();
        return m.uordblks + m.hblkhd;
    };
    const size_t before = heap();
    constexpr size_t big = size_t(1) << 20;
    entry_list items;
    for (int i = 0; i < 32; ++i) {
        entry e;
        e.txt_ok = true;
        e.txt_mem.assign(big, char('a' + i));
        items.push_back(make_item(std::move(e)));
    }
    if (heap_counted) {
        ASSERT_GT(heap(), before + 32 * big);
    }
    entry_ptr watched = items[7];
    std::atomic<bool> go{false};
    // Each thread copies and drops every item many times, then lets go of its
    // list: whichever finishes last frees each item.
    const auto churn = [&go](entry_list mine) {
        while (!go.load())
            std::this_thread::yield();
        for (int round = 0; round < 5000; ++round)
            for (const entry_ptr& e : mine) {
                entry_ptr copy = e;
                entry_ptr moved = std::move(copy);
                EXPECT_FALSE(copy);
            }
    };
    std::thread a(churn, items), b(churn, items);
    items.clear();
    go = true;
    a.join();
    b.join();
    EXPECT_EQ(watched.use_count(), 1) << "every copy counted and let go";
    EXPECT_EQ(watched->txt_mem, block(big, 'h'));
    if (heap_counted) {
        EXPECT_LT(heap(), before + 2 * big) << "the others were freed by the threads";
    }
    watched.reset();
    EXPECT_FALSE(watched);
    if (heap_counted) {
        EXPECT_LT(heap(), before + big / 2);
    }
}
