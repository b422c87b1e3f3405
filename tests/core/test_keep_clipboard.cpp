// The clipboard's contents kept when the program that copied them exits,
// against the in-memory clipboard model.
#include "core/clip_engine.h"
#include "fake_ui.h"
#include "core/memory_clipboard.h"

#include <gtest/gtest.h>

#include <functional>

using namespace vell;
using vell::test::FakeUi;

namespace {

// The empty TestBody makes the fixture a concrete class, so a loop in a test can build a Keep of
// its own for each case and no history or change count carries over from the case before.
struct Keep : vell::test::EngineTest {
    void TestBody() override {}

    // The formats on the board that hold data.
    std::vector<std::pair<format_id, std::string>> board() const
    {
        std::vector<std::pair<format_id, std::string>> out;
        // A format listed without data is left out, so an empty result means that no data is on
        // the board, not that no format is listed.
        for (const auto& f : cb.formats())
            if (f.has_data)
                out.emplace_back(f.id, f.bytes);
        return out;
    }

    // What Take puts on the board for an item.
    std::vector<std::pair<format_id, std::string>> taken(const entry& e)
    {
        // The item is written by a second engine to a second board, so working out the expected
        // contents leaves the board under test and its change count alone. Unlike board(), this
        // keeps formats without data, so one written that way would make the comparison fail. The
        // order of the formats counts too.
        MemoryClipboard other;
        FakeUi other_ui;
        ClipEngine writer(other, other_ui);
        writer.put_entry_on_clipboard(e);
        std::vector<std::pair<format_id, std::string>> out;
        for (const auto& f : other.formats())
            out.emplace_back(f.id, f.bytes);
        return out;
    }
};

TEST_F(Keep, ContentsOfAnOwnerThatExitsComeBackAsTakeWouldPutThem)
{
    struct Case {
        const char* what;
        std::u16string text;
        std::string html, rtf;
    } cases[] = {
        {"plain", u"plain text", "", ""},
        {"html", u"", "Version:0.9\r\n<html><b>bold</b></html>", ""},
        {"rtf", u"", "", "{\\rtf1 rich}"},
        {"all three", u"all", "<html><i>all</i></html>", "{\\rtf1 all}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Keep t; // items without text share hash 0: a fresh history each
        t.copy(u"older item");
        t.engine.poll();
        t.copy(c.text, c.html, c.rtf);
        t.engine.poll();
        ASSERT_EQ(t.ui.last_flash(), Outcome::new_item);
        // A copy made before the exit, so the expected contents do not depend on what the engine
        // does to its history afterwards.
        const entry newest = *t.engine.history().back();
        // Position 0 is the older item. If the keep or the read back selected the item it deals
        // with, the selection would move to 1 and the check below would show it.
        t.engine.select(false, 0); // the user looks at another item meanwhile
        const size_t clicks = t.ui.clicks.size();

        // The exit alone puts nothing back: the poll after it notices that the owner is gone and
        // writes the item.
        t.cb.other_exits();
        t.engine.poll();
        EXPECT_EQ(t.ui.last_flash(), Outcome::repeat) << "like a Take read back: a repeat";
        EXPECT_EQ(t.board(), taken(newest));

        t.engine.poll(); // this program's own offer, read back
        EXPECT_EQ(t.ui.last_flash(), Outcome::repeat);
        EXPECT_EQ(t.engine.history_count(), 2);
        EXPECT_EQ(t.engine.paste_count(), 0);
        EXPECT_EQ(t.ui.list.selected(), 0);
        EXPECT_EQ(t.ui.clicks.size(), clicks);

        // The number of recorded colours stands for activity in the window: a poll that finds no
        // change must add none.
        const size_t shown = t.ui.colors.size();
        t.engine.poll();
        EXPECT_EQ(t.ui.colors.size(), shown) << "nothing changed since";
    }
}

// Copying something already in the history and closing that program: the
// older item comes back wherever it stands, and the list stays as it was.
TEST_F(Keep, ARepeatedItemComesBackWhereverItStands)
{
    struct Case {
        const char* what;
        std::u16string text;
        std::string html, rtf;
    } cases[] = {
        {"plain", u"first", "", ""},
        {"all three", u"first", "<html><i>first</i></html>", "{\\rtf1 first}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Keep t;
        t.copy(c.text, c.html, c.rtf);
        t.engine.poll();
        // Two later items leave the first one at position 0 of three, so the engine cannot get by
        // with offering the newest item.
        for (const char16_t* later : {u"second", u"third"}) {
            t.copy(later);
            t.engine.poll();
        }
        t.copy(c.text, c.html, c.rtf);
        t.engine.poll();
        ASSERT_EQ(t.ui.last_flash(), Outcome::repeat);
        ASSERT_EQ(t.ui.list.selected(), 0);
        const entry repeated = *t.engine.history().front();
        // The repeat had selected position 0. Moving to 2 first lets the last check tell a
        // selection left alone from one set again by the read back.
        t.engine.select(false, 2);

        t.cb.other_exits();
        t.engine.poll();
        EXPECT_EQ(t.ui.last_flash(), Outcome::repeat);
        EXPECT_EQ(t.board(), taken(repeated));
        t.engine.poll(); // read back: a repeat that leaves the list alone
        EXPECT_EQ(t.engine.history_count(), 3);
        EXPECT_EQ(t.engine.history().front()->hash, repeated.hash);
        EXPECT_EQ(t.ui.list.selected(), 2);
    }
}

TEST_F(Keep, NothingComesBackThatWasNotAHistoryItemOfThatOwner)
{
    // Each before_exit leads to a state in which the exit must leave the board empty. The loop
    // below then does the exit, the poll and the checks, the same for each case.
    struct Case {
        const char* what;
        std::function<void(Keep&)> before_exit;
    } cases[] = {
        {"none of the three formats",
         [](Keep& t) {
             t.cb.other_sets({{0x7777, true, "image"}});
             t.engine.poll();
         }},
        {"over the size limit",
         [](Keep& t) {
             // The limit is set before the copy, so it already holds when the poll reads the text
             // of 1048576 units, 2097152 bytes.
             t.engine.limits().max_str = 1;
             t.copy(std::u16string(1048576, u'x'));
             t.engine.poll();
         }},
        {"keeping switched off",
         [](Keep& t) {
             t.engine.limits().keep_clipboard = false;
             t.copy(u"kept only when on");
             t.engine.poll();
         }},
        {"another owner's contents, never read",
         [](Keep& t) {
             t.copy(u"read");
             t.engine.poll();
             // No poll follows this copy, so the engine still knows only "read", which belongs to
             // an earlier change and must not be offered in place of the contents that are gone.
             t.copy(u"copied and gone before the poll");
         }},
        {"a repeat of an older item, deleted since",
         [](Keep& t) {
             t.copy(u"first");
             t.engine.poll();
             t.copy(u"second");
             t.engine.poll();
             t.copy(u"first");
             t.engine.poll();
             // The third copy repeated position 0, so that is the item to delete. "second" stays
             // in the history and must not be offered instead.
             t.engine.select(false, 0);
             t.engine.delete_selected();
         }},
        {"the same hash, other bytes",
         [](Keep& t) {
             // An equal hash is not enough to offer an item: the history holds "one" while the
             // owner left "two", so putting the stored item back would change what the user
             // copied.
             t.copy(u"", "<html>one</html>");
             t.engine.poll();
             t.copy(u"", "<html>two</html>"); // no text: hash 0 like the first, a repeat
             t.engine.poll();
         }},
        {"the newest item deleted",
         [](Keep& t) {
             t.copy(u"stays");
             t.engine.poll();
             t.copy(u"deleted");
             t.engine.poll();
             // Position 1 is the item just read. With it gone, "stays" becomes the newest and must
             // not take its place on the board.
             t.engine.select(false, 1);
             t.engine.delete_selected();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Keep t; // a fresh engine for each case
        c.before_exit(t);
        t.cb.other_exits();
        t.engine.poll();
        EXPECT_EQ(t.ui.last_flash(), Outcome::no_text);
        EXPECT_TRUE(t.board().empty());
    }
}

// A desktop that keeps only the plain text of what an exiting owner left: the
// whole item comes back instead of a second, text-only item. Either first
// (the desktop's copy replaces this program's offer) or before any poll ran.
TEST_F(Keep, TextAloneKeptByTheDesktopBringsBackTheWholeItem)
{
    for (bool poll_between : {true, false}) {
        SCOPED_TRACE(poll_between ? "after this program's own offer" : "before this program looked");
        Keep t;
        t.copy(u"older");
        t.engine.poll();
        t.copy(u"rich", "<html><b>rich</b></html>", "{\\rtf1 rich}");
        t.engine.poll();
        const entry item = *t.engine.history().back();
        t.engine.select(false, 0);

        t.cb.other_exits();
        t.engine.poll();
        // One poll follows the exit in both rounds. This second one also lets the engine read its
        // own offer before the desktop's copy replaces it.
        if (poll_between) {
            t.engine.poll(); // its own offer, read back
            ASSERT_EQ(t.board(), taken(item));
        }
        // Only plain text is on the board now. The next poll must recognise it as part of the item
        // the exited owner left and write all three formats again.
        t.cb.other_sets_text(u"rich"); // the desktop's own copy
        t.engine.poll();
        EXPECT_EQ(t.ui.last_flash(), Outcome::repeat);
        EXPECT_EQ(t.board(), taken(item));
        t.engine.poll();
        EXPECT_EQ(t.engine.history_count(), 2);
        EXPECT_EQ(t.ui.list.selected(), 0);

        // The same bytes as the desktop's copy, but the contents before them were this program's
        // offer, so the text counts as a copy in its own right and the history grows from 2 to 3.
        t.cb.other_sets_text(u"rich"); // later, a program that copies the text alone
        t.engine.poll();
        EXPECT_EQ(t.ui.last_flash(), Outcome::new_item) << "stored: no owner left just before";
        EXPECT_EQ(t.engine.history_count(), 3);
    }
}

TEST_F(Keep, TextAloneIsStoredWhenItIsNotWhatTheOwnerLeft)
{
    // Each after_copy leaves its last change unread, so the poll in the loop is the one that has
    // to store it. The first item plus the new one make the 2 items expected.
    struct Case {
        const char* what;
        std::function<void(Keep&)> after_copy;
        int items;
    } cases[] = {
        {"the owner still there", [](Keep& t) { t.cb.other_sets_text(u"rich"); }, 2},
        {"other text after the exit",
         [](Keep& t) {
             t.cb.other_exits();
             t.engine.poll();
             t.cb.other_sets_text(u"rich and more");
         },
         2},
        {"the text and another format after the exit",
         [](Keep& t) {
             t.cb.other_exits();
             t.engine.poll();
             // The text is the same, but a second format beside it shows that this is more than a
             // desktop's text-only copy.
             t.copy(u"rich", "", "{\\rtf1 other}");
         },
         2},
        {"the text and an image after the exit",
         [](Keep& t) {
             t.cb.other_exits();
             t.engine.poll();
             t.cb.other_sets({{CF_UNICODETEXT, true, MemoryClipboard::wide_bytes(u"rich")}, {0x7777, true, "image"}});
         },
         2},
        {"keeping switched off",
         [](Keep& t) {
             t.engine.limits().keep_clipboard = false;
             t.cb.other_exits();
             t.engine.poll();
             t.cb.other_sets_text(u"rich");
         },
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Keep t;
        t.copy(u"rich", "<html><b>rich</b></html>");
        t.engine.poll();
        c.after_copy(t);
        t.engine.poll();
        EXPECT_EQ(t.ui.last_flash(), Outcome::new_item);
        EXPECT_EQ(t.engine.history_count(), c.items);
    }
}

TEST_F(Keep, AnOwnerThatEmptiesTheBoardWhileAliveIsLeftAlone)
{
    copy(u"cleared on purpose");
    engine.poll();
    // The board ends up empty as after an exit, but the owner is still there, so the engine must
    // respect the clearing.
    cb.other_sets({});
    engine.poll();
    EXPECT_EQ(ui.last_flash(), Outcome::no_text);
    EXPECT_TRUE(board().empty());
}

// Each engine records the change numbers it has read, so the second reads
// the first one's offer as new; what matters is that no offer answers another.
TEST_F(Keep, TwoProgramsThatKeepTheBoardOfferItOnceInAll)
{
    FakeUi ui2;
    ClipEngine second(cb, ui2);
    copy(u"shared");
    engine.poll();
    int writes = 0;
    cb.other_exits();
    for (int round = 0; round < 4; ++round) {
        // Taken after the exit, so the difference counts only what the two engines write. Two
        // engines answering each other would add a write in round after round; the sum over four
        // rounds must stay 1.
        const uint64_t before = cb.change_count();
        engine.poll();
        second.poll();
        writes += int(cb.change_count() - before);
    }
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(ui.last_flash(), Outcome::repeat);
    // The second engine had read nothing before the exit, so its one item comes from the first
    // engine's offer.
    EXPECT_EQ(second.history_count(), 1);
    EXPECT_FALSE(board().empty());
}

TEST_F(Keep, AnExitingOwnerAskingToBeKept)
{
    // Keeping needs an item that a poll has stored from the current contents, so the call before
    // the poll returns false and writes nothing that could be wrong.
    copy(u"saved at exit");
    EXPECT_FALSE(engine.keep_for_exiting_owner()) << "not read yet";
    engine.poll();
    const entry newest = *engine.history().back();
    EXPECT_TRUE(engine.keep_for_exiting_owner());
    EXPECT_EQ(board(), taken(newest));
    EXPECT_FALSE(engine.keep_for_exiting_owner()) << "once per change";
    engine.poll();
    EXPECT_EQ(ui.last_flash(), Outcome::repeat);
    EXPECT_EQ(engine.history_count(), 1);

    // The history still holds the earlier item, but it does not belong to the contents now on the
    // board, so it must not be offered for them.
    cb.other_sets({{0x7777, true, "image"}});
    engine.poll();
    EXPECT_FALSE(engine.keep_for_exiting_owner()) << "nothing of it was stored";

    engine.limits().keep_clipboard = false;
    copy(u"off");
    engine.poll();
    EXPECT_FALSE(engine.keep_for_exiting_owner());
}

} // namespace
