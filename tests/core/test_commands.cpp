// Take, Trim, Paste, ALL, Undo, Redo and Delete against the in-memory clipboard.
#include "core/clip_engine.h"
#include "core/html_format.h"
#include "fake_ui.h"
#include "core/memory_clipboard.h"

#include <gtest/gtest.h>

using namespace vell;
using vell::test::FakeUi;

namespace {

// Two ways in: capture() copies and polls, so the item lands in the history, while a bare copy()
// leaves it on the clipboard for Paste or Trim to read. The clipboard readers below look at what a
// command has put there.
struct Commands : vell::test::EngineTest {
    void capture(std::u16string_view t, std::string html = {}, std::string rtf = {})
    {
        copy(t, html, rtf);
        engine.poll();
    }
    std::u16string clipboard_text()
    {
        for (auto& f : cb.formats())
            if (f.id == CF_UNICODETEXT)
                return wide_from_block(block(f.bytes.begin(), f.bytes.end()));
        return u"<none>";
    }
    // The bytes come back raw, terminator included, so callers add '\0' to the text they expect.
    std::string clipboard_bytes(format_id id)
    {
        for (auto& f : cb.formats())
            if (f.id == id)
                return f.bytes;
        return "<none>";
    }
};

TEST_F(Commands, TakePutsTheSameBytesInOrderAndIsReadBackAsARepeat)
{
    capture(u"plain");
    std::string html = "Version:0.9\r\n<html><body>x</body></html>";
    capture(u"rich", html, "{\\rtf1 rich}");

    engine.select(false, 1);
    engine.take();
    ASSERT_EQ(cb.formats().size(), 3u);
    EXPECT_EQ(cb.formats()[0].id, ids.html);
    EXPECT_EQ(cb.formats()[1].id, ids.rtf);
    EXPECT_EQ(cb.formats()[2].id, CF_UNICODETEXT);
    // The whole stored block goes back, not the part htm() shows: copy() ended the html with a
    // zero byte, and Take must keep it.
    EXPECT_EQ(cb.formats()[0].bytes, html + '\0');
    EXPECT_EQ(ui.last_flash(), Outcome::working);

    engine.poll(); // the offer is a change: read back, found as a repeat
    EXPECT_EQ(ui.last_flash(), Outcome::repeat);
    EXPECT_EQ(engine.history_count(), 2);
    EXPECT_EQ(ui.list.selected(), 1);

    engine.select(false, 0);
    engine.take();
    ASSERT_EQ(cb.formats().size(), 1u);
    // "plain" is 5 characters of 2 bytes plus a 2-byte terminator, 12 bytes in all.
    EXPECT_EQ(cb.formats()[0].bytes.size(), 2 * 5 + 2u);

    engine.select(false, -1); // nothing selected: the settings panel instead
    int before = cb.uses();
    engine.take();
    EXPECT_EQ(ui.settings_panel_shown, 1);
    EXPECT_EQ(cb.uses(), before);
}

TEST_F(Commands, TakeFromThePasteListShowsTheIdleColourAtOnce)
{
    copy(u"p");
    engine.add_to_paste_list();
    engine.mark_active_list(true);
    engine.select(true, 0);
    // Adding the item flashed new_item. With that cleared, a flash seen later can come from Take
    // alone.
    ui.flashes.clear();
    engine.take();
    EXPECT_TRUE(ui.flashes.empty());
    // set_status() records in colors but not in flashes, so this and the empty flashes together
    // show that the colour was set and not flashed.
    EXPECT_EQ(ui.colors.back(), Outcome::ready);
    EXPECT_EQ(clipboard_text(), u"p");
    engine.select(true, 5); // beyond the count
    engine.take();
    EXPECT_EQ(ui.settings_panel_shown, 1);
}

TEST_F(Commands, TakeTextPutsOnlyTheItemsTextAndRefusesAnItemWithout)
{
    capture(u" rich text ", "Version:0.9\r\n<html><body>x</body></html>", "{\\rtf1 r}");
    const entry_ptr item = engine.history().back();
    engine.take_text(*item);
    ASSERT_EQ(cb.formats().size(), 1u);
    EXPECT_EQ(clipboard_text(), u" rich text ") << "as it is, not trimmed";
    EXPECT_EQ(ui.last_flash(), Outcome::working);

    // With neither text nor html the item has no text to offer, though a plain Take could still
    // put its RTF.
    capture(u"", "", "{\\rtf1 only}");
    const int opens = cb.uses();
    engine.take_text(*engine.history().back());
    EXPECT_EQ(ui.last_flash(), Outcome::refused);
    EXPECT_EQ(cb.uses(), opens) << "the clipboard is left alone";
}

// Checks that the two ways into the paste-list agree: adding a history item directly, and taking
// it and then pasting the clipboard. The second way must find the item the first one just added,
// so the list grows by one a round.
TEST_F(Commands, AnItemAddedToThePasteListIsWhatPasteMakesOfItsTake)
{
    const std::string html = "Version:0.9\r\n<html><body><!--StartFragment-->b<!--EndFragment--></body></html>";
    capture(u"  plain  ", "", "{\\rtf1 r}");
    capture(u" b ", html, "{\\rtf1 r}");
    for (int i : {0, 1}) {
        const entry_ptr item = engine.history()[size_t(i)];
        // A copy is handed over because the paste-list item loses its RTF; the history's own item
        // must keep it.
        engine.add_to_paste_list(entry(*item));
        EXPECT_EQ(ui.last_flash(), Outcome::new_item);
        const entry_ptr added = engine.paste_list().back();
        EXPECT_FALSE(added->rtf_ok);
        EXPECT_TRUE(item->rtf_ok) << "the history item itself is unchanged";
        // Paste of the item's Take finds the same item at the end of the list.
        engine.select(false, i);
        engine.take();
        engine.add_to_paste_list();
        EXPECT_EQ(ui.last_flash(), Outcome::repeat);
        EXPECT_EQ(engine.paste_count(), i + 1);
    }
    // Item 0 had no html, so its text was trimmed and html was made from it. Item 1 came with
    // html, so that block is kept byte for byte.
    EXPECT_EQ(caption_of(*engine.paste_list()[0]), "\xE2\x80\xA2 plain");
    EXPECT_EQ(engine.paste_list()[0]->htm(), ">plain");
    EXPECT_EQ(std::string(block_ansi_text(engine.paste_list()[1]->htm_mem)), html);
}

TEST_F(Commands, TrimLeavesOnlyTheTrimmedText)
{
    struct Case {
        std::u16string in, out;
    } cases[] = {
        {u"  \t\r\nmid\r\ndle \n\t ", u"mid\r\ndle"},
        {u"x", u"x"},
        {u" \t\r\n", u""},
    };
    for (auto& c : cases) {
        copy(c.in, "<html>h</html>", "{\\rtf1 r}");
        engine.trim();
        ASSERT_EQ(cb.formats().size(), 1u);
        EXPECT_EQ(clipboard_text(), c.out);
    }
    cb.other_sets({{0x1234, true, "png"}}); // no text at all: an empty text
    engine.trim();
    // One wide terminator and nothing else: the text is empty but present.
    EXPECT_EQ(cb.formats()[0].bytes, std::string(2, '\0'));
    // The first poll of this test, so the history holds just the empty text that Trim left.
    engine.poll();
    EXPECT_EQ(caption_of(*engine.history().back()), ":");
    // An empty text has a hash of its own, not the 0 of items without text, so it does not repeat
    // those.
    EXPECT_EQ(engine.history().back()->hash, 0xD202EF8Du);
    EXPECT_FALSE(engine.stack_active());

    cb.other_holds_open(true); // cannot be opened: one message, nothing written
    engine.trim();
    EXPECT_EQ(ui.messages, std::vector<std::string>{"OpenClipboard error!"});
    EXPECT_EQ(ui.colors.back(), Outcome::ready);
}

TEST_F(Commands, PasteStoresTrimmedTextOrTheHtmlAsRead)
{
    copy(u"  a<b&c  ");
    engine.add_to_paste_list();
    ASSERT_EQ(engine.paste_count(), 1);
    const entry& p = *engine.paste_list()[0];
    EXPECT_EQ(p.txt(), u"a<b&c");
    EXPECT_EQ(caption_of(p), "\xE2\x80\xA2 a<b&c");
    // htm() starts right after "<html", so the ">" closing the tag comes first. The text goes into
    // the html as it is: "<" and "&" are not escaped.
    EXPECT_EQ(p.htm(), ">a<b&c");
    EXPECT_EQ(std::string(block_ansi_text(p.htm_mem)), make_html_format("a<b&c"));
    // The complement of the text's hash, where a text-only history item has the hash itself.
    EXPECT_EQ(p.hash, ~text_hash("a<b&c"));
    EXPECT_FALSE(p.rtf_ok);
    EXPECT_EQ(ui.last_flash(), Outcome::new_item);
    EXPECT_EQ(ui.stack.lines, std::vector<std::string>{"\xE2\x80\xA2 a<b&c"});

    engine.add_to_paste_list(); // same clipboard again: only the last item is compared
    EXPECT_EQ(ui.last_flash(), Outcome::repeat);
    EXPECT_EQ(engine.paste_count(), 1);

    std::string html = "Version:0.9\r\n<html><body><!--StartFragment--> b <!--EndFragment--></body></html>";
    copy(u" b ", html, "{\\rtf1 b}");
    engine.add_to_paste_list();
    const entry& q = *engine.paste_list()[1];
    // The spaces stay here: text that comes with html is not trimmed.
    EXPECT_EQ(q.txt(), u" b ");
    EXPECT_EQ(std::string(block_ansi_text(q.htm_mem)), html);
    EXPECT_FALSE(q.rtf_ok);
    EXPECT_TRUE(q.rtf_mem.empty());

    copy(u"  a<b&c  "); // A, B, A: three items
    engine.add_to_paste_list();
    EXPECT_EQ(engine.paste_count(), 3);

    copy(u"", "", "{\\rtf1 only}"); // RTF only: nothing
    engine.add_to_paste_list();
    EXPECT_EQ(ui.last_flash(), Outcome::no_text);
    EXPECT_EQ(engine.paste_count(), 3);

    // White space alone trims to an empty text, which is still added: the caption is the bullet
    // and a space.
    copy(u" \r\n\t");
    engine.add_to_paste_list();
    EXPECT_EQ(caption_of(*engine.paste_list().back()), "\xE2\x80\xA2 ");
    EXPECT_FALSE(engine.stack_active());
}

TEST_F(Commands, AllJoinsInTheThreeModes)
{
    copy(u"one");
    engine.add_to_paste_list();
    copy(u"two");
    engine.add_to_paste_list();
    // The stamps are read from the items, since mode 3 prints the time stored in each and not the
    // time of the ALL.
    std::string stamp0 = time_text(engine.paste_list()[0]->time);
    std::string stamp1 = time_text(engine.paste_list()[1]->time);

    struct Case {
        int mode;
        std::u16string text;
        std::string html;
    } cases[] = {
        {1, u"onetwo", ">one>two"},
        {2, u"one\r\ntwo\r\n", ">one<BR />>two<BR />"},
        {3, u"\u2022 " + from_8bit(stamp0) + u"\r\none\r\n\u2022 " + from_8bit(stamp1) + u"\r\ntwo\r\n",
         "&bull; <U><I>" + stamp0 + "</I></U><BR />>one<BR />&bull; <U><I>" + stamp1 + "</I></U><BR />>two<BR />"},
        {7, u"onetwo", ">one>two"},
    };
    for (auto& c : cases) {
        engine.limits().all_type = c.mode;
        engine.put_all();
        ASSERT_EQ(cb.formats().size(), 2u);
        EXPECT_EQ(cb.formats()[0].id, ids.html);
        EXPECT_EQ(clipboard_text(), c.text) << c.mode;
        EXPECT_EQ(clipboard_bytes(ids.html), make_html_format(c.html) + '\0') << c.mode;
        EXPECT_EQ(ui.last_flash(), Outcome::new_item);
    }
    EXPECT_EQ(engine.paste_count(), 2);
}

// An empty paste-list is not refused: both formats are put, with nothing in them, and the outcome
// is the same as for a full one.
TEST_F(Commands, AllOnAnEmptyPasteList)
{
    engine.put_all();
    EXPECT_EQ(clipboard_text(), u"");
    EXPECT_EQ(clipboard_bytes(ids.html), make_html_format("") + '\0');
    EXPECT_EQ(ui.last_flash(), Outcome::new_item);
}

// Navigation over a history of five items a..e.
struct Navigation : Commands {
    void SetUp() override
    {
        for (char16_t c : std::u16string(u"abcde"))
            capture(std::u16string(1, c));
        // Drops the flashes of the five captures. The last of them leaves "e", index 4, selected.
        ui.flashes.clear();
    }
    // Cuts the one-byte ":" that starts a text-only caption, so ":a", ":b" read "ab". Captions
    // with another prefix, such as the bullet, would not come out right.
    std::string names() const
    {
        std::string s;
        for (auto& l : ui.list.lines)
            s += l.substr(1);
        return s;
    }
};

// Undo goes one item older and Redo one newer, and the item reached is taken. At either end the
// step is refused and the selection stays; with nothing selected both go to the newest item, index
// 4.
TEST_F(Navigation, UndoAndRedoStepAndTake)
{
    struct Step {
        int select;
        void (ClipEngine::*cmd)();
        int expect_sel;
        bool refused;
    } steps[] = {
        {4, &ClipEngine::undo, 3, false},  {0, &ClipEngine::undo, 0, true}, {-1, &ClipEngine::undo, 4, false},
        {-1, &ClipEngine::redo, 4, false}, {4, &ClipEngine::redo, 4, true}, {2, &ClipEngine::redo, 3, false},
    };
    for (auto& s : steps) {
        if (s.select < 0)
            engine.select(false, -1);
        else
            engine.select(false, s.select);
        // last_flash() must tell of this command, not of the poll in the step before.
        ui.flashes.clear();
        (engine.*s.cmd)();
        EXPECT_EQ(ui.list.selected(), s.expect_sel);
        if (s.refused) {
            EXPECT_EQ(ui.last_flash(), Outcome::refused);
        } else {
            // The letter follows from the index: selection 3 is 'a' + 3, "d".
            EXPECT_EQ(clipboard_text(), std::u16string(1, char16_t(u'a' + s.expect_sel)));
            engine.poll(); // read back as a repeat: the selection stays
            EXPECT_EQ(ui.list.selected(), s.expect_sel);
        }
    }
}

// Delete keeps the index, so the next item moves under the selection: without "b", index 1 is "c".
// At the end it falls back to the new last line, 4 to 3. Backspace goes one up, 1 to 0, and stays
// at 0 on the first line.
TEST_F(Navigation, DeleteAndBackspaceSelection)
{
    struct Case {
        int select;
        bool backspace;
        std::string left;
        int sel;
    } cases[] = {
        {4, false, "abcd", 3}, {1, false, "acde", 1},    {1, true, "acde", 0},
        {0, true, "bcde", 0},  {-1, false, "abcde", -1},
    };
    for (auto& c : cases) {
        // A new engine for each case, since a delete changes the history the next case starts
        // from.
        MemoryClipboard cb2;
        FakeUi ui2;
        ClipEngine e2(cb2, ui2);
        for (char16_t ch : std::u16string(u"abcde")) {
            cb2.other_sets_text(std::u16string(1, ch));
            e2.poll();
        }
        if (c.select < 0)
            e2.select(false, -1);
        else
            e2.select(false, c.select);
        if (c.backspace)
            e2.delete_and_move_up();
        else
            e2.delete_selected();
        std::string left;
        for (auto& item : e2.history())
            left += to_8bit(item->txt());
        EXPECT_EQ(left, c.left);
        // The box and the history must lose the same line, as a selection is an index into both.
        EXPECT_EQ(ui2.list.count(), e2.history_count());
        EXPECT_EQ(ui2.list.selected(), c.sel);
        EXPECT_EQ(ui2.last_flash(), c.select < 0 ? Outcome::refused : Outcome::working);
    }
}

TEST_F(Navigation, DeleteActsOnTheActiveListAndEmptiesCleanly)
{
    copy(u"p");
    engine.add_to_paste_list(); // makes the history active
    // Both lists get a selection, so which one loses an item depends on the active list alone.
    engine.select(true, 0);
    engine.select(false, 2);
    engine.delete_selected();
    EXPECT_EQ(names(), "abde");
    EXPECT_EQ(engine.paste_count(), 1);

    engine.mark_active_list(true);
    engine.delete_selected();
    EXPECT_EQ(engine.paste_count(), 0);
    // Deleting the last item left leaves no line to select.
    EXPECT_EQ(ui.stack.selected(), -1);
    EXPECT_EQ(ui.clicks.back(), true);
}

TEST_F(Navigation, InsertTakesThenTrimsInTheHistory)
{
    capture(u"  padded  ");
    // The padded item follows a..e, which hold 0 to 4.
    engine.select(false, 5);
    engine.take_trimmed_or_add();
    EXPECT_EQ(clipboard_text(), u"padded");
    engine.select(false, -1);
    // The settings panel shows that Take found nothing selected.
    engine.take_trimmed_or_add(); // Take refuses, Trim still runs
    EXPECT_GE(ui.settings_panel_shown, 1);
}

} // namespace
