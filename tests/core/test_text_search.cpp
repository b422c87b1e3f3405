// The picker's filter: words in any order, case folded by code points, hits
// beyond the caption shown as excerpts, and the search worker.
#include "core/pick_search.h"
#include "core/text_search.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <random>

using namespace vell;

namespace {

bool matches(std::u16string_view filter, std::u16string_view text)
{
    // The hits are dropped: callers of this helper only ask whether each word of the filter was
    // found.
    std::vector<TextHit> hits;
    return TextQuery(filter).match(text, hits);
}

entry_ptr text_item(std::u16string text)
{
    entry e;
    e.txt_ok = true;
    copy_wide_limited(text, e.txt_mem, true, 1);
    e.set_txt(text);
    return vell::make_item(std::move(e));
}

} // namespace

TEST(TextQuery, MatchTable)
{
    // The filter is split at white space, and each word is looked for on its own from the start of
    // the text. Order therefore does not matter, two words may share one place ("a a" matches
    // "a"), and a filter without words matches even an empty text. A line break inside a word of
    // the text splits it.
    struct Case {
        std::u16string filter, text;
        bool match;
    } cases[] = {
        {u"", u"anything", true},
        {u" \t ", u"", true},
        {u"quick", u"The Quick brown fox", true},
        {u"QUICK", u"the quick brown fox", true},
        {u"fox quick", u"the quick brown fox", true}, // any order
        {u"fox   the\tquick", u"the quick brown fox", true},
        {u"fox cat", u"the quick brown fox", false}, // every word must appear
        {u"quick", u"the qu\nick brown fox", false},
        {u"brown\u00A0fox", u"a brown fox", true}, // no-break space separates words
        {u"ÄRGER", u"viel ärger", true},
        {u"straße", u"STRAẞE", true},           // ẞ folds to ß
        {u"ΟΔΌΣ", u"οδός", true},               // final sigma folds with Σ
        {u"kelvin", u"\u212Aelvin", true},      // the Kelvin sign is a K
        {u"\U00010400", u"x\U00010428y", true}, // outside the BMP
        {u"\U00010428x", u"\U00010400X", true},
        {u"é", u"cafe\u0301", false}, // code points, no normalisation
        {u"e\u0301", u"CAFE\u0301", true},
        {u"שלום", u"אמר שלום עולם", true}, // right to left
        {u"مرحبا", u"قال مرحبا", true},
        {u"\xD800",
         u"a\xD800"
         u"b",
         true}, // lone surrogates stand for themselves
        {u"\xD800", u"\U00010000", false},
        {u"aa", u"a", false},
        {u"zz", u"xz", false}, // the last letter would lie past the end
        {u"a\U00010400", u"xA\U00010428", true},
        {u"\U00010400a", u"\U00010428", false},
        {u"a a", u"a", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(matches(c.filter, c.text), c.match) << to_8bit(c.filter) << " in " << to_8bit(c.text);
}

TEST(TextQuery, HitsAreEachWordsFirstOccurrence)
{
    std::vector<TextHit> hits;
    ASSERT_TRUE(TextQuery(u"FOX the").match(u"the fox, the FOX", hits));
    // Hits stand in the order of the filter's words, not of the text: "FOX" at 4 to 7 comes before
    // "the" at 0 to 3, and the later occurrences are not reported.
    EXPECT_EQ(hits, (std::vector<TextHit>{{4, 7}, {0, 3}}));
    ASSERT_TRUE(TextQuery(u"\U00010428").match(u"ab\U00010400", hits));
    // Positions count UTF-16 units with the end exclusive, so one letter outside the BMP spans 2
    // to 4. The vector still held two hits from the call before, so match must replace its
    // contents.
    EXPECT_EQ(hits, (std::vector<TextHit>{{2, 4}}));
}

TEST(TextQuery, FindsAWordAnywhereInALongText)
{
    // Past the scanner's eight-unit steps and its chunk ends.
    for (size_t at : {size_t(0), size_t(7), size_t(65535), size_t(65536 + 3), size_t(1 << 20)}) {
        // The filler is the needle's own first letter, so each position is a possible start that
        // has to be rejected. At 65535 the word lies across the 65536 boundary.
        std::u16string text(at, u'n');
        text += u"NEEDLE";
        text += std::u16string(5, u'n');
        std::vector<TextHit> hits;
        ASSERT_TRUE(TextQuery(u"needle").match(text, hits)) << at;
        EXPECT_EQ(hits[0], (TextHit{at, at + 6}));
        // The word fits up to its last letter, where the text has an n instead of an s.
        EXPECT_FALSE(matches(u"needles", text));
    }
}

TEST(TextQuery, StopsWhenAsked)
{
    // The flag is set before the search begins. The z at the very end would match, so false can
    // only mean that the scan gave up early.
    std::atomic<bool> stop{true};
    std::vector<TextHit> hits;
    EXPECT_FALSE(TextQuery(u"z").match(std::u16string(1 << 18, u'a') + u"z", hits, &stop));
}

TEST(TextQuery, AnyUnicodeFilterOrTextIsSafe)
{
    std::mt19937 rng(18);
    std::uniform_int_distribution<int> unit(0, 0xFFFF), len(0, 12), pick(0, 5);
    // A space to split words, both halves of a surrogate pair to meet alone or together, a
    // combining mark, a right-to-left letter and a null unit.
    const char16_t special[] = {u' ', u'\xD83D', u'\xDE00', u'\x0301', u'\x05D0', u'\x0000'};
    auto random_text = [&](size_t n) {
        std::u16string s;
        for (size_t i = 0; i < n; ++i)
            s += pick(rng) == 0 ? special[size_t(pick(rng))] : char16_t(unit(rng) % (pick(rng) ? 0x80 : 0x10000));
        return s;
    };
    for (int i = 0; i < 2000; ++i) {
        const std::u16string filter = random_text(size_t(len(rng)));
        // The text is up to 360 units long against 12 for the filter, and most units are ASCII, so
        // that real matches turn up and the hit checks get to run.
        const std::u16string text = random_text(size_t(len(rng)) * 30);
        std::vector<TextHit> hits;
        if (TextQuery(filter).match(text, hits)) {
            for (const TextHit& h : hits) {
                ASSERT_LE(h.begin, h.end);
                ASSERT_LE(h.end, text.size());
                // The result is not compared; the call only has to cope with the hit, wherever it
                // falls.
                excerpt(text, h);
            }
        }
        EXPECT_TRUE(TextQuery(filter).match(filter, hits)) << "a filter always finds itself";
    }
}

TEST(CaptionSpan, CoversTheCaptionsBytes)
{
    const std::u16string texts[] = {
        u"short",
        std::u16string(300, u'a'),
        std::u16string(199, u'a') + u"é" + u"tail", // a two-byte letter across the cut
        std::u16string(100, u'ж') + u"end",
        std::u16string(120, u'\x20AC'),               // three bytes each
        u"a" + std::u16string(300, u'\xD83D') + u"z", // lone surrogates
    };
    std::u16string smileys;
    for (int i = 0; i < 60; ++i)
        smileys += u"\U0001F600";
    for (const std::u16string& t : {texts[0], texts[1], texts[2], texts[3], texts[4], texts[5], smileys}) {
        // The span counts UTF-16 units of the text while the caption is UTF-8, so the part covered
        // is converted before the two are compared. A span ending inside a letter would convert to
        // other bytes than the caption shows.
        const size_t span = caption_span(t);
        const std::string shown = make_caption_text(to_8bit(t));
        const std::string covered = to_8bit(std::u16string_view(t).substr(0, span));
        EXPECT_EQ(shown.substr(0, covered.size()), covered);
        // When the caption leaves something out, exactly one ellipsis may follow the covered
        // bytes.
        if (span < t.size()) {
            EXPECT_EQ(shown.substr(covered.size()), "\xE2\x80\xA6") << "nothing shown beyond the span";
        }
    }
}

TEST(Excerpt, ShowsTheFirstHitTheCaptionDoesNot)
{
    const std::u16string text =
        u"alpha " + std::u16string(400, u'x') + u"\r\nthe\tneedle here" + std::u16string(400, u'y') + u" needle";
    std::vector<TextHit> hits;
    ASSERT_TRUE(TextQuery(u"NEEDLE alpha").match(text, hits));
    const TextHit* h = hit_beyond_caption(text, hits);
    ASSERT_NE(h, nullptr);
    // The result points into hits, so the vector must stay unchanged while it is used. "alpha"
    // lies within the caption, which leaves the needle, first in the filter, as the one to show.
    EXPECT_EQ(h, &hits[0]);
    // Ten units are taken on each side: "xxxx", CR, LF, "the" and a tab before the hit, "
    // hereyyyyy" after it. The line break and the tab each come out as one space.
    const std::u16string ex = excerpt(text, *h, 10);
    EXPECT_EQ(ex, u"\u2026xxxx the needle hereyyyyy\u2026");

    ASSERT_TRUE(TextQuery(u"alpha").match(text, hits));
    // Null means that the caption already shows each hit, so no excerpt is needed.
    EXPECT_EQ(hit_beyond_caption(text, hits), nullptr);
    EXPECT_EQ(excerpt(u"ab", {0, 2}), u"ab");
    // Never a half of a surrogate pair at either end.
    const std::u16string pairs = u"\U0001F600\U0001F600needle\U0001F600\U0001F600";
    // One unit of context would cut at 3 and 11, in the middle of two pairs, so the excerpt widens
    // to 2 and 12.
    EXPECT_EQ(excerpt(pairs, {4, 10}, 1), u"\u2026\U0001F600needle\U0001F600\u2026");
}

namespace {

// Gathers what a search hands over on its worker thread for the test thread to wait on. The mutex
// guards both vectors.
struct Collected {
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::pair<uint64_t, std::vector<PickRow>>> batches;
    std::vector<uint64_t> done;

    PickSearch::Deliver sink()
    {
        // The function keeps a pointer to this object, so a Collected must outlive the search it
        // serves; the tests declare it first for that reason.
        return [this](uint64_t id, std::vector<PickRow> rows, bool is_done) {
            std::lock_guard lock(m);
            // The rows go in before the id is marked done, under one lock, so a waiter that sees
            // the id finds all its rows.
            batches.emplace_back(id, std::move(rows));
            if (is_done)
                done.push_back(id);
            cv.notify_all();
        };
    }
    bool wait_done(uint64_t id)
    {
        std::unique_lock lock(m);
        // The condition is checked before waiting, so a search that finished earlier is not
        // missed. After 30 seconds without it the result is false rather than a hang.
        return cv.wait_for(lock, std::chrono::seconds(30),
                           [&] { return std::find(done.begin(), done.end(), id) != done.end(); });
    }
    std::vector<PickRow> rows_of(uint64_t id)
    {
        std::lock_guard lock(m);
        std::vector<PickRow> out;
        for (auto& [b, rows] : batches)
            if (b == id)
                out.insert(out.end(), rows.begin(), rows.end());
        return out;
    }
};

} // namespace

TEST(PickSearch, FindsNewestFirstWithExcerptsAndKeepsItemsAliveItself)
{
    std::vector<entry_ptr> history;
    for (int i = 0; i < 300; ++i) {
        std::u16string t = u"item " + from_8bit(std::to_string(i));
        if (i % 7 == 0)
            t += std::u16string(300, u'.') + u" Seven";
        history.push_back(text_item(t));
    }
    // An item with no text, which the word search must pass over and the empty filter further down
    // must still list.
    entry made;
    made.htm_ok = true;
    const entry_ptr no_text = make_item(std::move(made));
    history.insert(history.begin() + 5, no_text);

    Collected got;
    PickSearch search(got.sink());
    const uint64_t id = search.start(history, u"seven ITEM");
    // The expected rows are gathered newest first. They are plain pointers, valid after the clear
    // only because the search holds the items.
    std::vector<const entry*> want;
    for (auto it = history.rbegin(); it != history.rend(); ++it)
        if ((*it)->txt().find(u"Seven") != std::u16string_view::npos)
            want.push_back(it->get());
    history.clear(); // the history lets go; the search holds its snapshot
    ASSERT_TRUE(got.wait_done(id));
    const auto rows = got.rows_of(id);
    ASSERT_EQ(rows.size(), want.size());
    for (size_t k = 0; k < rows.size(); ++k) {
        EXPECT_EQ(rows[k].item, want[k]);
        EXPECT_NE(rows[k].excerpt.find(u"Seven"), std::u16string::npos);
    }

    const uint64_t all = search.start({no_text, text_item(u"b")}, u"");
    ASSERT_TRUE(got.wait_done(all));
    const auto every = got.rows_of(all);
    ASSERT_EQ(every.size(), 2u);
    EXPECT_EQ(every[1].item, no_text.get());
    EXPECT_EQ(every[1].pos, 0u) << "the position in the items searched, oldest first";
    EXPECT_EQ(every[0].pos, 1u);
    EXPECT_TRUE(every[0].excerpt.empty());
}

TEST(PickSearch, ANewerSearchCancelsTheOneUnderWay)
{
    std::vector<entry_ptr> history;
    for (int i = 0; i < 50; ++i)
        history.push_back(text_item(u"match me"));

    std::mutex m;
    std::condition_variable cv;
    bool first_delivered = false, go_on = false;
    Collected got;
    auto sink = got.sink();
    PickSearch search([&](uint64_t id, std::vector<PickRow> rows, bool done) {
        // The ids start at 1, as the assertion on the first start confirms, so this branch holds
        // up the first search alone.
        if (id == 1) {
            // Hold the first search inside its first hand-over until the next starts.
            std::unique_lock lock(m);
            first_delivered = true;
            cv.notify_all();
            cv.wait(lock, [&] { return go_on; });
        }
        sink(id, std::move(rows), done);
    });
    ASSERT_EQ(search.start(history, u"match"), 1u);
    {
        std::unique_lock lock(m);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return first_delivered; }));
    }
    // The worker is still held in its hand-over here, so start must return without waiting for it;
    // otherwise go_on would never be set.
    const uint64_t second = search.start(history, u"me");
    {
        std::lock_guard lock(m);
        go_on = true;
        cv.notify_all();
    }
    ASSERT_TRUE(got.wait_done(second));
    // The first hand-over carries a single row, so any further row would come from work done after
    // the cancel.
    EXPECT_EQ(got.rows_of(1).size(), 1u) << "the first search went on after the second started";
    EXPECT_EQ(got.rows_of(second).size(), 50u);
    std::lock_guard lock(got.m);
    // A cancelled search never reports that it is done, so nobody should wait for its id.
    EXPECT_EQ(got.done, std::vector<uint64_t>{second});
}
