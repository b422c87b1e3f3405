// An item's text and markup are views into its blocks: for every way an item
// is made they must read exactly what a separate copy used to hold, and stay
// valid for as long as anyone holds the item. Meant to run under ASan too.
#include "core/clip_engine.h"
#include "core/html_format.h"
#include "dump/dump_format.h"
#include "fake_ui.h"
#include "core/memory_clipboard.h"

#include <gtest/gtest.h>

using namespace std::string_literals;
using namespace vell;

namespace {

// What the item's own copies held: the text block's units before the first
// zero, and the markup cut out of the "HTML Format" block.
void expect_views_of_blocks(const entry& e, const std::string& what)
{
    SCOPED_TRACE(what);
    EXPECT_EQ(e.txt(), wide_from_block(e.txt_mem));
    EXPECT_TRUE(e.txt_is_view());
    if (e.htm_ok) {
        EXPECT_EQ(e.htm(), html_markup(block_ansi_text(e.htm_mem)));
        EXPECT_TRUE(e.htm_is_view());
    }
}

struct EntryViews : vell::test::EngineTest {
    const entry& captured(std::u16string_view t, std::string html = {}, std::string rtf = {})
    {
        copy(t, html, rtf);
        engine.poll();
        EXPECT_EQ(ui.last_flash(), Outcome::new_item);
        return *engine.history().back();
    }
    // The other program takes back what we put on the clipboard.
    const entry& read_back()
    {
        cb.other_sets(std::vector<MemoryClipboard::format_entry>(cb.formats().begin(), cb.formats().end()));
        engine.poll();
        return *engine.history().back();
    }
};

TEST_F(EntryViews, CapturedFromEachFormat)
{
    std::u16string big(1 << 20, u'x');
    big[777] = u'\u00e9';
    struct Case {
        const char* name;
        std::u16string text;
        std::string html, rtf, htm;
    } cases[] = {
        {"text", u"plain", "", "", ""},
        {"big text", big, "", "", ""},
        {"html", u"", "Version:0.9\r\n<HTML lang=en><b>b</b></HTML>", "", " lang=en><b>b</b>"},
        {"html without an end", u"h2", "<html>open", "", ""},
        {"all three", u"t\u00e9xt", make_html_format("<i>i</i>"), "{\\rtf1 r}", ""},
        {"text with a zero inside", u"ab\0cd"s, "", "", ""},
    };
    for (auto& c : cases) {
        const entry& e = captured(c.text, c.html, c.rtf);
        expect_views_of_blocks(e, c.name);
        EXPECT_EQ(e.txt(), std::u16string_view(c.text).substr(0, c.text.find(u'\0'))) << c.name;
        if (!c.htm.empty()) {
            EXPECT_EQ(e.htm(), c.htm) << c.name;
        }
    }
}

TEST_F(EntryViews, PasteListItemsTrimAndAll)
{
    copy(u"  a<b  ");
    engine.add_to_paste_list();
    copy(u"r", "<html><p>r</p></html>");
    engine.add_to_paste_list();
    ASSERT_EQ(engine.paste_count(), 2);
    const entry& plain = *engine.paste_list()[0];
    EXPECT_EQ(plain.txt(), u"a<b");
    EXPECT_EQ(plain.htm(), ">a<b"); // the '>' before the fragment and the fragment
    EXPECT_TRUE(plain.txt_is_view());
    EXPECT_TRUE(plain.htm_is_view());
    expect_views_of_blocks(*engine.paste_list()[1], "paste of markup");

    // Take of a paste-list item, read back as another program's copy.
    engine.mark_active_list(true);
    engine.select(true, 0);
    engine.take();
    expect_views_of_blocks(read_back(), "take of a paste-list item");
    EXPECT_EQ(engine.history().back()->txt(), u"a<b");

    engine.put_all();
    JoinedClip joined = join_paste_list(engine.paste_list(), engine.limits().all_type);
    const entry& all = read_back();
    expect_views_of_blocks(all, "ALL");
    EXPECT_EQ(all.txt(), joined.text);

    copy(u" \t trimmed \r\n", "<html>x</html>");
    engine.trim();
    const entry& trimmed = read_back();
    expect_views_of_blocks(trimmed, "Trim");
    EXPECT_EQ(trimmed.txt(), u"trimmed");
    EXPECT_FALSE(trimmed.htm_ok);

    entry e;
    e.txt_ok = true;
    copy_wide_limited(u"  inner  ", e.txt_mem, true, 0);
    e.set_txt(block_wide_text(e.txt_mem));
    trim_entry(e);
    EXPECT_EQ(e.txt(), u"inner");
    EXPECT_TRUE(e.txt_is_view());
}

TEST_F(EntryViews, DumpRoundTripKeepsViewsAndOwnCopiesOnlyWhereTheyDiffer)
{
    captured(u"one", make_html_format("<b>1</b>"), "{\\rtf1 1}");
    copy(u"p");
    engine.add_to_paste_list();

    // A text that differs from its block and markup found nowhere in its own.
    entry odd;
    odd.txt_ok = odd.htm_ok = true;
    copy_wide_limited(u"block", odd.txt_mem, true, 0);
    copy_ansi_limited("Version:0.9\r\n<html>m</html>", odd.htm_mem, true, 0);
    odd.set_txt(u"other\0text"s);
    odd.set_htm("elsewhere");
    EXPECT_FALSE(odd.txt_is_view());
    EXPECT_FALSE(odd.htm_is_view());

    entry_list history = engine.history().to_list();
    history.push_back(std::make_shared<const entry>(odd));
    StringSink sink;
    ASSERT_TRUE(write_dump(sink, history, engine.paste_list()));
    MemorySource source(sink.bytes());
    auto back = read_dump(source);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->history.size(), 2u);
    ASSERT_EQ(back->paste_list.size(), 1u);
    for (size_t i = 0; i < 2; ++i) {
        const entry& a = *history[i];
        const entry& b = *back->history[i];
        EXPECT_EQ(b.txt(), a.txt()) << i;
        EXPECT_EQ(b.htm(), a.htm()) << i;
        EXPECT_EQ(b.txt_is_view(), a.txt_is_view()) << i;
        EXPECT_EQ(b.htm_is_view(), a.htm_is_view()) << i;
    }
    EXPECT_EQ(back->history[1]->txt(), u"other\0text"s);
    EXPECT_EQ(back->history[1]->htm(), "elsewhere");
    EXPECT_EQ(back->paste_list[0]->htm(), ">p");
    EXPECT_TRUE(back->paste_list[0]->htm_is_view());

    // The same lists give the same bytes.
    StringSink again;
    ASSERT_TRUE(write_dump(again, back->history, back->paste_list));
    EXPECT_EQ(again.bytes(), sink.bytes());
}

TEST_F(EntryViews, ItemsOutliveTheListsThatDroppedThem)
{
    captured(u"kept by a snapshot", "<html><i>i</i></html>");
    captured(std::u16string(100000, u'y'));
    entry_list snapshot = engine.history().to_list();
    entry copy_of_first = *snapshot[0];

    engine.reset_lists();
    engine.replace_lists({}, {});
    EXPECT_EQ(snapshot[0]->txt(), u"kept by a snapshot");
    EXPECT_EQ(snapshot[0]->htm(), "><i>i</i>");
    EXPECT_EQ(snapshot[1]->txt(), std::u16string(100000, u'y'));

    // A copy reads its own blocks, not the ones it was copied from.
    snapshot.clear();
    EXPECT_EQ(copy_of_first.txt(), u"kept by a snapshot");
    EXPECT_EQ(copy_of_first.htm(), "><i>i</i>");
    EXPECT_EQ(copy_of_first.txt().data(), reinterpret_cast<const char16_t*>(copy_of_first.txt_mem.data()));

    // Changing a block afterwards cuts the view short; it never reads past it.
    copy_of_first.txt_mem.resize(4);
    copy_of_first.htm_mem.clear();
    EXPECT_EQ(copy_of_first.txt(), u"k");
    EXPECT_EQ(copy_of_first.htm(), "");
}

} // namespace
