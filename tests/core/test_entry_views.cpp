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
    history.push_back(make_item(odd));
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

// Captions are not kept but made from the flags and the text when a row is
// drawn: they must be the lines capture and the paste-list always made, for
// any text, and a line from elsewhere (a dump) must come back as it was.
TEST_F(EntryViews, CaptionsMadeWhenAskedEqualTheLinesOnceKept)
{
    std::u16string long_text;
    while (long_text.size() < 300)
        long_text += u"long \u00e9\u4e2d text, ";
    std::u16string at_the_cut(199, u'a'); // a two-byte character across byte 200
    at_the_cut += u"\u00e9\u00e9";
    const std::u16string pair = u"\U0001F600";
    struct Case {
        const char* name;
        std::u16string text;
        std::string html, rtf;
    } cases[] = {
        {"plain", u"plain", "", ""},
        {"lines", u"one\r\ntwo\nthree\rfour\tfive", "", ""},
        {"long", long_text, "", ""},
        {"non-ASCII at the cut", at_the_cut, "", ""},
        {"exactly 200 bytes", std::u16string(200, u'b'), "", ""},
        {"201 bytes", std::u16string(201, u'c'), "", ""},
        {"a pair at the cut", std::u16string(198, u'd') + pair + pair, "", ""},
        {"a lone surrogate", u"x\xD800y", "", ""},
        {"only line breaks", u"\r\n\r\n\t", "", ""},
        {"html", u"h t", make_html_format("<b>h</b>"), ""},
        {"rtf", u"r t", "", "{\\rtf1 r}"},
        {"all", u"a t", make_html_format("<i>a</i>"), "{\\rtf1 a}"},
        {"html alone", u"", make_html_format("<i>x</i>"), ""},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        const entry& e = captured(c.text, c.html, c.rtf);
        const std::string letters = e.htm_ok && e.rtf_ok ? "A" : e.htm_ok ? "H" : e.rtf_ok ? "R" : "";
        const std::string line = e.txt_ok ? letters + ":" + make_caption_text(to_8bit(e.txt())) : letters;
        EXPECT_EQ(caption_of(e), line);
        EXPECT_TRUE(e.caption_is_made());

        copy(c.text);
        engine.add_to_paste_list();
        const entry& p = *engine.paste_list().back();
        EXPECT_EQ(caption_of(p), "\xE2\x80\xA2 " + make_caption_text(to_8bit(p.txt())));
        EXPECT_TRUE(p.caption_is_made());
    }

    // A line that no form makes, and a copy that outlives its original.
    entry made;
    made.txt_ok = true;
    copy_wide_limited(u"block", made.txt_mem, true, 0);
    made.set_txt(u"own text");
    made.set_caption("a line of its own");
    entry_ptr odd = make_item(std::move(made));
    EXPECT_FALSE(odd->caption_is_made());
    entry copied = *odd;
    odd.reset();
    EXPECT_EQ(caption_of(copied), "a line of its own");
    EXPECT_EQ(copied.txt(), u"own text");
    copied.set_caption(history_caption(copied));
    EXPECT_TRUE(copied.caption_is_made());
    EXPECT_EQ(caption_of(copied), ":own text");

    entry_list history = engine.history().to_list();
    entry given = *history.front();
    given.set_caption("H:not its text");
    history.push_back(make_item(std::move(given)));
    StringSink sink;
    ASSERT_TRUE(write_dump(sink, history, engine.paste_list()));
    MemorySource source(sink.bytes());
    auto back = read_dump(source);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->history.size(), history.size());
    for (size_t i = 0; i < history.size(); ++i) {
        EXPECT_EQ(caption_of(*back->history[i]), caption_of(*history[i])) << i;
        EXPECT_EQ(back->history[i]->caption_is_made(), i + 1 < history.size()) << i;
    }
    EXPECT_EQ(caption_of(*back->history.back()), "H:not its text");
    for (size_t i = 0; i < back->paste_list.size(); ++i)
        EXPECT_EQ(caption_of(*back->paste_list[i]), caption_of(*engine.paste_list()[i])) << i;
    StringSink again;
    ASSERT_TRUE(write_dump(again, back->history, back->paste_list));
    EXPECT_EQ(again.bytes(), sink.bytes());
}

} // namespace
