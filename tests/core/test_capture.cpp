// The poll and the capture against the in-memory clipboard model.
#include "core/clip_engine.h"
#include "fake_ui.h"
#include "core/memory_clipboard.h"

#include <gtest/gtest.h>

using namespace vell;
using vell::test::FakeUi;

namespace {

struct Capture : vell::test::EngineTest {
    void copy_text(std::u16string_view t) { cb.other_sets_text(t); }
    std::vector<std::string> captions() const { return ui.list.lines; }
};

TEST_F(Capture, NewRepeatAndNoneGiveTheirColours)
{
    copy_text(u"one");
    engine.poll(); // first poll
    EXPECT_EQ(ui.last_flash(), Outcome::new_item);
    EXPECT_FALSE(engine.history_changed()) << "the first poll's capture does not count as a change";
    EXPECT_TRUE(engine.first_poll_done());

    engine.poll(); // unchanged: nothing shown, nothing read
    EXPECT_EQ(ui.colors.size(), 2u) << "reading, then a new item; the quiet tick shows nothing";

    copy_text(u"two");
    engine.poll();
    EXPECT_EQ(ui.last_flash(), Outcome::new_item);
    EXPECT_TRUE(engine.history_changed());
    EXPECT_EQ(ui.history_changed_calls, 1);
    EXPECT_EQ(captions(), (std::vector<std::string>{":one", ":two"}));
    EXPECT_EQ(ui.list.selected(), 1);

    copy_text(u"one"); // a repeat selects the old item, adds nothing
    engine.poll();
    EXPECT_EQ(ui.last_flash(), Outcome::repeat);
    EXPECT_EQ(engine.history_count(), 2);
    EXPECT_EQ(ui.list.selected(), 0);
    EXPECT_EQ(ui.clicks.back(), false);

    cb.other_sets({{0x1234, true, "png"}}); // none of the three formats
    engine.poll();
    EXPECT_EQ(ui.last_flash(), Outcome::no_text);
    EXPECT_EQ(engine.history_count(), 2);
    size_t shown = ui.colors.size();
    engine.poll(); // the same change number: unchanged
    EXPECT_EQ(ui.colors.size(), shown);
}

TEST_F(Capture, ChangeTestFollowsTheChangeCount)
{
    copy_text(u"a");
    engine.poll();
    ASSERT_EQ(cb.formats().size(), 1u) << "a poll leaves the contents as they are";
    const size_t shown = ui.colors.size();
    engine.poll();
    EXPECT_EQ(ui.colors.size(), shown) << "the same change is read once";

    cb.other_adds({0x1234, true, "x"}); // a format added is a change
    engine.poll();
    EXPECT_EQ(ui.last_flash(), Outcome::repeat);

    // The clipboard held open by someone else: red, first poll state unchanged.
    MemoryClipboard cb2;
    FakeUi ui2;
    ClipEngine e2(cb2, ui2);
    cb2.other_holds_open(true);
    e2.poll();
    EXPECT_EQ(ui2.last_flash(), Outcome::refused);
    EXPECT_FALSE(e2.first_poll_done());
    cb2.other_holds_open(false); // the same change, read once the owner answers
    e2.poll();
    EXPECT_EQ(ui2.last_flash(), Outcome::no_text);
    EXPECT_TRUE(e2.first_poll_done());
}

TEST_F(Capture, RepeatSelectsTheNewestEqualHash)
{
    // Items without TXT all hash to 0 and so repeat one another.
    copy(u"", "<html>x</html>", "");
    engine.poll();
    copy_text(u"b");
    engine.poll();
    copy(u"", "", "{\\rtf1 y}");
    engine.poll();
    EXPECT_EQ(ui.last_flash(), Outcome::repeat);
    EXPECT_EQ(captions(), (std::vector<std::string>{"H", ":b"}));
    EXPECT_EQ(ui.list.selected(), 0);
    EXPECT_EQ(engine.history()[0]->hash, 0u);
}

TEST_F(Capture, HistoryIsCutToTheLimitOnlyWhenANewItemComes)
{
    for (char16_t c : std::u16string(u"abcde")) {
        copy_text(std::u16string(1, c));
        engine.poll();
    }
    engine.limits().max_hist = 2;
    copy_text(u"c"); // a repeat does not cut
    engine.poll();
    EXPECT_EQ(engine.history_count(), 5);
    copy_text(u"f");
    engine.poll();
    EXPECT_EQ(captions(), (std::vector<std::string>{":e", ":f"}));
    EXPECT_EQ(ui.list.selected(), 1);

    engine.limits().max_hist = 1; // every new item replaces the last one
    copy_text(u"g");
    engine.poll();
    EXPECT_EQ(captions(), (std::vector<std::string>{":g"}));
}

TEST_F(Capture, RecordFieldsCaptionsAndHash)
{
    std::string html = "Version:0.9\r\n<HTML lang=en><body>hi</body></HTML>";
    std::string rtf = "{\\rtf1 hello}xx"; // 15 bytes: the first byte enters the hash
    copy(u"hi", html, rtf);
    engine.poll();
    const entry& e = *engine.history().back();
    EXPECT_TRUE(e.txt_ok && e.htm_ok && e.rtf_ok);
    EXPECT_EQ(caption_of(e), "A:hi");
    EXPECT_EQ(e.htm(), " lang=en><body>hi</body>");
    EXPECT_EQ(e.txt(), u"hi");
    EXPECT_EQ(e.txt_size(), 6);
    EXPECT_EQ(e.htm_size(), int(html.size() + 1));
    EXPECT_EQ(e.rtf_size(), 16);
    EXPECT_EQ(e.hash, text_hash("hi" + std::string(e.htm()) + "{"));

    struct Case {
        std::u16string text;
        std::string html, rtf, caption, htm;
    } cases[] = {
        {u"t1", "<html>no end", "", "H:t1", ""}, // "<html" without "</html>"
        {u"t2", "", "{\\rtf1}", "R:t2", ""},     // 7 bytes: none of it in the hash
        {u"t3", "<p>no tag</p>", "", "H:t3", ""},
    };
    for (auto& c : cases) {
        copy(c.text, c.html, c.rtf);
        engine.poll();
        ASSERT_EQ(ui.last_flash(), Outcome::new_item);
        const entry& x = *engine.history().back();
        EXPECT_EQ(caption_of(x), c.caption);
        EXPECT_EQ(x.htm(), c.htm);
        EXPECT_TRUE(x.htm_ok || x.rtf_ok);
    }
    EXPECT_EQ(engine.history()[2]->hash, text_hash("t2"));
}

TEST_F(Capture, FormatsOverTheLimitAreAbsent)
{
    engine.limits().max_str = 1;
    std::u16string big(1048576, u'x'); // 1 Mi characters + terminator: over 1 MiB
    copy(big, "<html>ok</html>", "");
    engine.poll();
    const entry& e = *engine.history().back();
    EXPECT_FALSE(e.txt_ok);
    EXPECT_TRUE(e.htm_ok);
    EXPECT_EQ(caption_of(e), "H");
    EXPECT_TRUE(e.txt_mem.empty());

    copy(big, "", "");
    engine.poll();
    EXPECT_EQ(ui.last_flash(), Outcome::no_text);
}

} // namespace
