// The engine's changes, journalled straight into a real store as the keeper
// sends them: captures, deletes and paste-list adds made while the stored
// lists are still being read, then the merge (a repeat of a restored item
// goes, the trim to Max_Hist), leave the store equal to the lists.
#include "core/fake_ui.h"
#include "dump/dump_io.h"
#include "store/history_db.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <set>

namespace vell {
namespace {

namespace fs = std::filesystem;

std::string dump_bytes(const entry_list& h, const entry_list& p)
{
    StringSink sink;
    EXPECT_TRUE(write_dump(sink, h, p));
    return sink.bytes();
}

// What the keeper does, without its thread: every change goes to the store
// at once, counted from the captures until the merge.
struct DirectJournal : ListJournal {
    HistoryDb& db;
    bool merged = false;
    size_t older_pending = 0; // the store's history rows below the engine's
    explicit DirectJournal(HistoryDb& d) : db(d) {}
    void apply(StoreChange c)
    {
        c.before_restore = !merged;
        std::string why;
        EXPECT_TRUE(db.apply({c}, &why)) << why;
    }
    void appended(ListId list, const entry_ptr& item) override
    {
        StoreChange c{StoreChange::Kind::append, list};
        c.item = item;
        apply(c);
    }
    void erased(ListId list, size_t first, size_t count) override
    {
        if (list == ListId::history)
            first += older_pending;
        apply(StoreChange{StoreChange::Kind::erase, list, first, count});
    }
    void cleared(ListId list) override { apply(StoreChange{StoreChange::Kind::clear, list}); }
    void replaced(const SharedItems& h, const entry_list& p) override
    {
        StoreChange c{StoreChange::Kind::replace};
        c.history = h;
        c.paste_list = p;
        apply(c);
    }
};

struct StoreEngine : test::EngineTest {
    std::string dir = [] {
        char tmpl[] = "/tmp/vell-store-engine-XXXXXX";
        return std::string(::mkdtemp(tmpl));
    }();
    std::string path = dir + "/history.sqlite3";
    ~StoreEngine() override { fs::remove_all(dir); }

    std::vector<std::string> captions() const { return ui.list.lines; }
    void capture(std::u16string_view t)
    {
        copy(t);
        engine.poll();
    }
};

TEST_F(StoreEngine, ChangesDuringTheRestoreAndTheMergeLeaveTheStoreEqualToTheLists)
{
    // A former run: three items and one on the paste-list.
    {
        HistoryDb db;
        ASSERT_EQ(db.open(path, {}).outcome, StoreOpen::created);
        DirectJournal j(db);
        j.merged = true;
        engine.set_journal(&j);
        capture(u"r1");
        capture(u"r2");
        capture(u"r3");
        engine.add_to_paste_list();
        engine.set_journal(nullptr);
    }
    ASSERT_EQ(engine.paste_count(), 1);
    engine.replace_lists({}, {});
    ui.list.set_lines({});

    // This run: the store is open, its lists not merged yet.
    HistoryDb db;
    StoreOpenResult r = db.open(path, {});
    ASSERT_EQ(r.outcome, StoreOpen::opened);
    DirectJournal j(db);
    engine.set_journal(&j);
    capture(u"c1");
    capture(u"r2"); // new to the window now; a repeat once merged
    engine.mark_active_list(false);
    engine.select(false, 0);
    engine.delete_selected(); // c1
    capture(u"c3");
    engine.add_to_paste_list();
    EXPECT_EQ(captions(), (std::vector<std::string>{":r2", ":c3"}));

    engine.limits().max_hist = 3;
    j.merged = true;
    engine.merge_restored(r.lists.history, r.lists.paste_list);
    EXPECT_EQ(captions(), (std::vector<std::string>{":r2", ":r3", ":c3"}));
    EXPECT_EQ(engine.paste_count(), 2);
    // The selection stays on the item it was on.
    ASSERT_GE(ui.list.selected(), 0);
    EXPECT_EQ(engine.history()[size_t(ui.list.selected())]->txt(), u"c3");

    capture(u"c4"); // trimmed again
    EXPECT_EQ(captions(), (std::vector<std::string>{":r3", ":c3", ":c4"}));
    engine.set_journal(nullptr);
    db.close();

    HistoryDb again;
    StoreOpenResult back = again.open(path, {});
    ASSERT_EQ(back.outcome, StoreOpen::opened);
    EXPECT_EQ(dump_bytes(back.lists.history, back.lists.paste_list),
              dump_bytes(engine.history().to_list(), engine.paste_list()));
}

// The restore in two parts (the newest items, then the older ones), with
// random captures and deletes before, between and after: the history is the
// restored items (less those deleted) under the captures (less repeats of a
// restored item, repeats among themselves and those deleted), nothing lost
// or doubled, and the store holds exactly the lists.
TEST_F(StoreEngine, ARestoreInTwoPartsAmidCapturesAndDeletes)
{
    constexpr int restored = 40;
    constexpr size_t newest = 16;
    {
        HistoryDb db;
        ASSERT_EQ(db.open(path, {}).outcome, StoreOpen::created);
        DirectJournal j(db);
        j.merged = true;
        engine.set_journal(&j);
        for (int i = 0; i < restored; ++i)
            capture(u"r" + std::u16string(1, char16_t(u'A' + i)));
        engine.set_journal(nullptr);
    }
    const SharedItems former = engine.history();
    auto text_of = [](const entry_ptr& e) { return std::u16string(e->txt()); };

    for (unsigned seed = 1; seed <= 25; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        auto pick = [&](int n) { return int(std::uniform_int_distribution<int>(0, n - 1)(rng)); };
        // Back to the stored history as the former run left it.
        {
            HistoryDb db;
            db.open(path, {});
            StoreChange all{StoreChange::Kind::replace};
            all.history = former;
            std::string why;
            ASSERT_TRUE(db.apply({all}, &why)) << why;
        }
        engine.replace_lists({}, {});
        engine.limits().max_hist = 1000;

        HistoryDb db;
        StoreOpenResult r = db.open(path, {}, true, StoreRead{newest, true});
        ASSERT_EQ(r.outcome, StoreOpen::opened);
        ASSERT_EQ(r.older, restored - newest);
        DirectJournal j(db);
        engine.set_journal(&j);

        // Even restored items are captured again now and then; odd ones may be deleted.
        std::vector<std::u16string> top; // the model's captures
        std::set<std::u16string> deleted;
        int fresh = 0;
        auto is_restored = [](const std::u16string& t) { return t.size() == 2 && t[0] == u'r'; };
        auto step = [&] {
            const int what = pick(10);
            if (what < 6) {
                std::u16string t;
                if (what < 2)
                    t = u"r" + std::u16string(1, char16_t(u'A' + 2 * pick(restored / 2)));
                else if (what < 4 && !top.empty())
                    t = top[size_t(pick(int(top.size())))];
                else {
                    t = u"c" + std::u16string(1, char16_t(u'a' + fresh % 26)) + char16_t(u'0' + fresh / 26);
                    ++fresh;
                }
                capture(t);
                if (!is_restored(t) && std::find(top.begin(), top.end(), t) == top.end())
                    top.push_back(t);
            } else if (engine.history_count() > 0) {
                const int i = pick(engine.history_count());
                const std::u16string t = text_of(engine.history()[size_t(i)]);
                if (is_restored(t) && (t[1] - u'A') % 2 == 0)
                    return; // an even one: it may be a capture that the merge drops
                engine.mark_active_list(false);
                engine.select(false, i);
                engine.delete_selected();
                if (is_restored(t))
                    deleted.insert(t);
                else
                    std::erase(top, t);
            }
        };
        for (int k = pick(12); k > 0; --k)
            step();
        j.merged = true;
        j.older_pending = r.older;
        RepeatIndex newest_index;
        newest_index.rebuild(r.lists.history);
        engine.merge_restored(r.lists.history, r.lists.paste_list, std::move(newest_index), true);
        for (int k = pick(12); k > 0; --k)
            step();
        entry_list older;
        std::string why;
        ASSERT_TRUE(db.read_older(older, &why)) << why;
        j.older_pending = 0;
        SharedItems older_items(older);
        RepeatIndex older_index;
        older_index.rebuild(older_items);
        engine.merge_older(std::move(older_items), std::move(older_index));
        for (int k = pick(8); k > 0; --k)
            step();

        std::vector<std::u16string> want;
        for (const entry_ptr& e : former)
            if (!deleted.count(text_of(e)))
                want.push_back(text_of(e));
        want.insert(want.end(), top.begin(), top.end());
        std::vector<std::u16string> got;
        for (const entry_ptr& e : engine.history())
            got.push_back(text_of(e));
        EXPECT_EQ(got, want);
        EXPECT_EQ(int(ui.list.lines.size()), engine.history_count());

        engine.set_journal(nullptr);
        db.close();
        HistoryDb again;
        StoreOpenResult back = again.open(path, {});
        ASSERT_EQ(back.outcome, StoreOpen::opened);
        EXPECT_EQ(dump_bytes(back.lists.history, back.lists.paste_list),
                  dump_bytes(engine.history().to_list(), engine.paste_list()));
    }
}

} // namespace
} // namespace vell
