// The engine's changes, journalled straight into a real store as the keeper
// sends them: captures, deletes and paste-list adds made while the stored
// lists are still being read, then the merge (a repeat of a restored item
// goes, the trim to Max_Hist), leave the store equal to the lists.
#include "core/fake_ui.h"
#include "dump/dump_io.h"
#include "store/history_db.h"

#include <gtest/gtest.h>

#include <filesystem>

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

} // namespace
} // namespace vell
