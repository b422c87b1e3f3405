// The history store with real SQLite files: what is written comes back in
// order, a broken or foreign store is never used as it stands, and a failed
// write leaves the database as it was.
#include "dump_fixtures.h"
#include "dump/dump_io.h"
#include "dump/save_dump.h"
#include "store/history_db.h"
#include "store/store_worker.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vell {
namespace {

namespace fs = std::filesystem;
using test::make_item;

entry_ptr text_item(const std::string& s, uint32_t hash)
{
    std::u16string w(s.begin(), s.end());
    return make_item({.caption = s, .hash = hash, .time = 45000.5 + hash, .txt = w});
}

// The bytes a dump of the lists has: equal bytes, equal lists.
std::string dump_bytes(const entry_list& h, const entry_list& p)
{
    StringSink sink;
    EXPECT_TRUE(write_dump(sink, h, p));
    return sink.bytes();
}

class StoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/vell-store-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir = tmpl;
        path = dir + "/history.sqlite3";
    }
    void TearDown() override { fs::remove_all(dir); }

    StoreChange append(ListId l, const entry_ptr& e, bool before = false)
    {
        StoreChange c{StoreChange::Kind::append, l};
        c.item = e;
        c.before_restore = before;
        return c;
    }
    StoreChange erase(ListId l, size_t first, size_t count, bool before = false)
    {
        StoreChange c{StoreChange::Kind::erase, l, first, count};
        c.before_restore = before;
        return c;
    }
    std::vector<fs::path> broken_files() const
    {
        std::vector<fs::path> out;
        for (auto& f : fs::directory_iterator(dir))
            if (f.path().filename().string().starts_with("history.sqlite3.broken-"))
                out.push_back(f.path());
        return out;
    }

    std::string dir, path;
};

TEST_F(StoreTest, ChangesComeBackInOrderAfterReopen)
{
    entry_list items;
    for (uint32_t i = 0; i < 8; ++i)
        items.push_back(text_item("item " + std::to_string(i), i + 1));
    {
        HistoryDb db;
        StoreOpenResult r = db.open(path, {});
        ASSERT_EQ(r.outcome, StoreOpen::created) << r.reason;
        std::string why;
        // Captures, a trim of the two oldest, a delete in the middle, the paste-list.
        ASSERT_TRUE(db.apply({append(ListId::history, items[0]), append(ListId::history, items[1]),
                              append(ListId::history, items[2]), append(ListId::history, items[3]),
                              append(ListId::paste, items[4])},
                             &why))
            << why;
        ASSERT_TRUE(db.apply({erase(ListId::history, 0, 2), append(ListId::history, items[5]),
                              erase(ListId::history, 1, 1), append(ListId::paste, items[6])},
                             &why))
            << why;
    }
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    HistoryDb db;
    StoreOpenResult r = db.open(path, {});
    ASSERT_EQ(r.outcome, StoreOpen::opened) << r.reason;
    EXPECT_EQ(dump_bytes(r.lists.history, r.lists.paste_list), dump_bytes({items[2], items[5]}, {items[4], items[6]}));
    // While open, the -wal file is the user's alone too.
    ASSERT_EQ(::stat((path + "-wal").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Clear and replace.
    std::string why;
    StoreChange clear{StoreChange::Kind::clear, ListId::history};
    ASSERT_TRUE(db.apply({clear}, &why)) << why;
    DumpLists now;
    ASSERT_TRUE(db.read_lists(now, &why));
    EXPECT_EQ(dump_bytes(now.history, now.paste_list), dump_bytes({}, {items[4], items[6]}));
    StoreChange all{StoreChange::Kind::replace};
    all.history = {items[7], items[0]};
    all.paste_list = {};
    ASSERT_TRUE(db.apply({all, append(ListId::history, items[1])}, &why)) << why;
    ASSERT_TRUE(db.read_lists(now, &why));
    EXPECT_EQ(dump_bytes(now.history, now.paste_list), dump_bytes({items[7], items[0], items[1]}, {}));
}

// Changes made before the restored lists reached the window count from the
// first item captured since start.
TEST_F(StoreTest, ChangesBeforeTheRestoreSkipTheRestoredItems)
{
    entry_list items;
    for (uint32_t i = 0; i < 6; ++i)
        items.push_back(text_item("item " + std::to_string(i), i + 1));
    std::string why;
    {
        HistoryDb db;
        ASSERT_EQ(db.open(path, {}).outcome, StoreOpen::created);
        ASSERT_TRUE(db.apply({append(ListId::history, items[0]), append(ListId::history, items[1])}, &why));
    }
    HistoryDb db;
    ASSERT_EQ(db.open(path, {}).outcome, StoreOpen::opened);
    ASSERT_TRUE(db.apply({append(ListId::history, items[2], true), append(ListId::history, items[3], true),
                          erase(ListId::history, 0, 1, true), append(ListId::paste, items[4], true)},
                         &why))
        << why;
    // After the merge: plain indices.
    ASSERT_TRUE(db.apply({erase(ListId::history, 0, 1)}, &why)) << why;
    DumpLists now;
    ASSERT_TRUE(db.read_lists(now, &why));
    EXPECT_EQ(dump_bytes(now.history, now.paste_list), dump_bytes({items[1], items[3]}, {items[4]}));
    // An index past the end puts the store out of step: nothing of the
    // transaction is written, and only a replace is taken from then on.
    EXPECT_FALSE(db.apply({append(ListId::history, items[5]), erase(ListId::history, 9, 1)}, &why));
    EXPECT_TRUE(db.out_of_step());
    ASSERT_TRUE(db.apply({append(ListId::history, items[5])}, &why));
    ASSERT_TRUE(db.read_lists(now, &why));
    EXPECT_EQ(now.history.size(), 2u);
    StoreChange all{StoreChange::Kind::replace};
    all.history = {items[5]};
    ASSERT_TRUE(db.apply({append(ListId::history, items[0]), all}, &why));
    ASSERT_TRUE(db.read_lists(now, &why));
    EXPECT_EQ(dump_bytes(now.history, now.paste_list), dump_bytes({items[5]}, {}));
}

TEST_F(StoreTest, AMissingStoreIsFilledFromTheExitDumpOnce)
{
    entry_list h{text_item("old one", 1), text_item("old two", 2)}, p{text_item("pasted", 3)};
    const std::string dump = dir + "/LASTCLOSE.Vellichorandium";
    ASSERT_TRUE(save_dump(dump, h, p));
    {
        HistoryDb db;
        StoreOpenResult r = db.open(path, dump);
        ASSERT_EQ(r.outcome, StoreOpen::upgraded) << r.reason;
        EXPECT_EQ(dump_bytes(r.lists.history, r.lists.paste_list), dump_bytes(h, p));
        std::string why;
        ASSERT_TRUE(db.apply({erase(ListId::history, 0, 1)}, &why));
    }
    // The dump is left as it was, and is not read again.
    HistoryDb db;
    StoreOpenResult r = db.open(path, dump);
    ASSERT_EQ(r.outcome, StoreOpen::opened);
    EXPECT_EQ(dump_bytes(r.lists.history, r.lists.paste_list), dump_bytes({h[1]}, p));
    EXPECT_TRUE(load_dump(dump).has_value());
}

// Each broken store is moved aside whole and replaced by an empty one.
TEST_F(StoreTest, BrokenStoresAreMovedAside)
{
    // A good store of a few pages to spoil.
    auto good_store = [&] {
        HistoryDb db;
        EXPECT_EQ(db.open(path, {}).outcome, StoreOpen::created);
        entry_list many;
        for (uint32_t i = 0; i < 300; ++i)
            many.push_back(text_item(std::string(200, char('a' + i % 26)) + std::to_string(i), i + 1));
        StoreChange all{StoreChange::Kind::replace};
        all.history = many;
        std::string why;
        EXPECT_TRUE(db.apply({all}, &why)) << why;
        db.close();
        // The database file alone, as after a checkpoint.
        EXPECT_FALSE(fs::exists(path + "-wal"));
    };
    auto set_version = [&](int v) {
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(raw, ("PRAGMA user_version=" + std::to_string(v)).c_str(), nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(raw);
    };
    struct broken_case {
        const char* name;
        std::function<void()> spoil;
    };
    const std::vector<broken_case> cases{
        {"garbage bytes", [&] { std::ofstream(path) << std::string(5000, '\x5a'); }},
        {"truncated",
         [&] {
             good_store();
             fs::resize_file(path, fs::file_size(path) / 2);
         }},
        {"pages overwritten",
         [&] {
             good_store();
             std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
             f.seekp(4096 * 2);
             f << std::string(4096 * 3, '\xff');
         }},
        {"newer schema",
         [&] {
             good_store();
             set_version(store_schema_version + 1);
         }},
        {"another program's database",
         [&] {
             sqlite3* raw = nullptr;
             ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
             sqlite3_exec(raw, "CREATE TABLE t(x)", nullptr, nullptr, nullptr);
             sqlite3_close(raw);
         }},
    };
    for (const broken_case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir);
        fs::create_directory(dir);
        c.spoil();
        const auto size = fs::file_size(path);
        HistoryDb db;
        StoreOpenResult r = db.open(path, {});
        EXPECT_EQ(r.outcome, StoreOpen::replaced) << r.reason;
        EXPECT_TRUE(r.lists.history.empty());
        EXPECT_FALSE(r.reason.empty());
        auto moved = broken_files();
        ASSERT_EQ(moved.size(), 1u);
        EXPECT_EQ(moved[0].string(), r.moved_to);
        EXPECT_EQ(fs::file_size(moved[0]), size);
        // The new store works.
        std::string why;
        EXPECT_TRUE(db.apply({append(ListId::history, text_item("new", 9))}, &why)) << why;
    }

    // An empty file is a store not yet written, not a broken one.
    fs::remove_all(dir);
    fs::create_directory(dir);
    std::ofstream(path).close();
    HistoryDb db;
    EXPECT_EQ(db.open(path, {}).outcome, StoreOpen::created);
    EXPECT_TRUE(broken_files().empty());
}

TEST_F(StoreTest, AStoreAnotherProcessHoldsIsLeftAlone)
{
    {
        HistoryDb db;
        ASSERT_EQ(db.open(path, {}).outcome, StoreOpen::created);
        std::string why;
        ASSERT_TRUE(db.apply({append(ListId::history, text_item("mine", 1))}, &why));
    }
    // Another copy of the program (forked, since locks are per process).
    int ready[2], done[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(done), 0);
    pid_t child = ::fork();
    if (child == 0) {
        HistoryDb other;
        char c = other.open(path, {}).outcome == StoreOpen::opened ? 'y' : 'n';
        (void)!::write(ready[1], &c, 1);
        (void)!::read(done[0], &c, 1);
        _exit(0);
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    const auto t0 = std::chrono::steady_clock::now();
    HistoryDb db;
    StoreOpenResult r = db.open(path, {});
    const auto waited = std::chrono::steady_clock::now() - t0;
    EXPECT_EQ(r.outcome, StoreOpen::locked) << r.reason;
    EXPECT_GE(waited, std::chrono::milliseconds(900));
    EXPECT_LT(waited, std::chrono::seconds(5));
    EXPECT_TRUE(broken_files().empty());
    (void)!::write(done[1], &c, 1);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Once it is gone, the store opens with its items.
    r = db.open(path, {});
    ASSERT_EQ(r.outcome, StoreOpen::opened) << r.reason;
    EXPECT_EQ(r.lists.history.size(), 1u);
}

TEST_F(StoreTest, FilesThatAreNotTheUsersOwnAreNotUsed)
{
    // A folder in the store's place.
    fs::create_directory(path);
    HistoryDb db;
    StoreOpenResult r = db.open(path, {});
    EXPECT_EQ(r.outcome, StoreOpen::unusable);
    EXPECT_TRUE(fs::is_directory(path));
    fs::remove(path);

    // The user's own link to a store elsewhere is followed; its files stay there.
    const std::string elsewhere = dir + "/real.sqlite3";
    fs::create_symlink(elsewhere, path);
    std::ofstream(elsewhere).close();
    r = db.open(path, {});
    EXPECT_EQ(r.outcome, StoreOpen::created) << r.reason;
    std::string why;
    EXPECT_TRUE(db.apply({append(ListId::history, text_item("via link", 1))}, &why));
    db.close();
    EXPECT_TRUE(fs::is_symlink(path));
    EXPECT_GT(fs::file_size(elsewhere), 0u);

    // Another user's file: left as it is.
    fs::remove(path);
    fs::remove(elsewhere);
    std::ofstream(path).close();
    if (::chown(path.c_str(), 65534, 65534) == 0 && ::geteuid() != 65534) {
        r = db.open(path, {});
        EXPECT_EQ(r.outcome, StoreOpen::unusable);
        EXPECT_NE(r.reason.find("another user"), std::string::npos) << r.reason;
        EXPECT_EQ(fs::file_size(path), 0u);
    }
}

TEST_F(StoreTest, AReadOnlyFolderGivesNoStore)
{
    fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
    if (::access(dir.c_str(), W_OK) == 0) {
        fs::permissions(dir, fs::perms::owner_all);
        GTEST_SKIP() << "running as root: a read-only folder cannot be made";
    }
    HistoryDb db;
    StoreOpenResult r = db.open(path, {});
    EXPECT_EQ(r.outcome, StoreOpen::unusable);
    EXPECT_FALSE(r.reason.empty());
    fs::permissions(dir, fs::perms::owner_all);
}

// A write past the file size limit fails whole; the store keeps what it had
// and takes the lists again once there is room.
TEST_F(StoreTest, AFailedWriteLeavesTheStoreAsItWas)
{
    std::signal(SIGXFSZ, SIG_IGN);
    HistoryDb db;
    ASSERT_EQ(db.open(path, {}).outcome, StoreOpen::created);
    std::string why;
    ASSERT_TRUE(db.apply({append(ListId::history, text_item("kept", 1))}, &why));

    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    small.rlim_cur = 256 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    entry_ptr big = make_item({.caption = "big", .hash = 2, .txt = std::u16string(400 * 1024, u'x')});
    const bool wrote = db.apply({append(ListId::history, big)}, &why);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &old), 0);
    EXPECT_FALSE(wrote);
    EXPECT_FALSE(why.empty());
    EXPECT_TRUE(db.out_of_step());

    StoreChange all{StoreChange::Kind::replace};
    all.history = {text_item("kept", 1), big};
    ASSERT_TRUE(db.apply({all}, &why)) << why;
    db.close();
    HistoryDb again;
    StoreOpenResult r = again.open(path, {});
    ASSERT_EQ(r.outcome, StoreOpen::opened) << r.reason;
    EXPECT_EQ(dump_bytes(r.lists.history, r.lists.paste_list), dump_bytes(all.history.to_list(), {}));
}

// The worker writes what it is sent, grouped, and everything before it ends.
TEST_F(StoreTest, TheWorkerWritesEverythingSentBeforeItEnds)
{
    entry_list sent;
    {
        std::optional<StoreOpenResult> opened;
        std::mutex m;
        StoreWorker w(
            [&](StoreOpenResult r) {
                std::lock_guard l(m);
                opened = std::move(r);
            },
            {});
        w.open(path, {}, true);
        for (uint32_t i = 0; i < 500; ++i) {
            sent.push_back(text_item("w" + std::to_string(i), i + 1));
            StoreChange c{StoreChange::Kind::append, ListId::history};
            c.item = sent.back();
            w.send(std::move(c));
        }
        w.wait_idle();
        std::lock_guard l(m);
        ASSERT_TRUE(opened);
        EXPECT_EQ(opened->outcome, StoreOpen::created);
    }
    HistoryDb db;
    StoreOpenResult r = db.open(path, {});
    ASSERT_EQ(r.outcome, StoreOpen::opened);
    EXPECT_EQ(dump_bytes(r.lists.history, r.lists.paste_list), dump_bytes(sent, {}));
}

} // namespace
} // namespace vell

namespace vell {
namespace {

// The pinned items live beside the lists: whatever happens to the history
// (captures, trims, Clear, an Import's replace) leaves them, and they come
// back byte for byte in the user's order, also when the lists are not read.
TEST_F(StoreTest, PinnedItemsOutliveEveryChangeOfTheLists)
{
    entry_list items;
    for (uint32_t i = 0; i < 5; ++i)
        items.push_back(text_item("item " + std::to_string(i), i + 1));
    const entry_ptr html = make_item({.caption = "signature",
                                      .hash = 77,
                                      .time = 45123.25,
                                      .txt = u"Best regards",
                                      .htm_block = "Version:0.9\r\n<b>Best</b> regards",
                                      .htm = "<b>Best</b> regards"});
    std::string why;
    {
        HistoryDb db;
        ASSERT_EQ(db.open(path, {}).outcome, StoreOpen::created);
        StoreChange pins{StoreChange::Kind::pins};
        pins.pins = {html, items[3]};
        ASSERT_TRUE(db.apply({append(ListId::history, items[0]), pins, append(ListId::history, items[1]),
                              append(ListId::history, items[2])},
                             &why))
            << why;
        // A trim counts history rows only: the pins are no rows of it.
        ASSERT_TRUE(db.apply({erase(ListId::history, 0, 1)}, &why)) << why;
        StoreChange clear{StoreChange::Kind::clear, ListId::history};
        StoreChange imported{StoreChange::Kind::replace};
        imported.history = {items[4]};
        ASSERT_TRUE(db.apply({clear, imported}, &why)) << why;
    }
    for (bool read_lists : {true, false}) {
        HistoryDb db;
        StoreOpenResult r = db.open(path, {}, read_lists);
        ASSERT_EQ(r.outcome, StoreOpen::opened) << r.reason;
        ASSERT_EQ(r.pins.size(), 2u);
        EXPECT_EQ(test::first_difference(*r.pins[0], *html), "");
        EXPECT_EQ(r.pins[0]->time, html->time);
        EXPECT_EQ(test::first_difference(*r.pins[1], *items[3]), "");
        if (read_lists) {
            EXPECT_EQ(dump_bytes(r.lists.history, r.lists.paste_list), dump_bytes({items[4]}, {}));
        }
    }
    // The keep-history switch turned off: the lists go, the shelf stays.
    {
        HistoryDb db;
        ASSERT_EQ(db.open(path, {}, false).outcome, StoreOpen::opened);
        ASSERT_TRUE(db.apply({StoreChange{StoreChange::Kind::replace}}, &why)) << why;
    }
    HistoryDb db;
    StoreOpenResult r = db.open(path, {});
    EXPECT_TRUE(r.lists.history.empty());
    EXPECT_EQ(r.pins.size(), 2u);
    // Unpinned all: an empty shelf.
    StoreChange none{StoreChange::Kind::pins};
    ASSERT_TRUE(db.apply({none}, &why)) << why;
    entry_list left;
    ASSERT_TRUE(db.read_pins(left, &why));
    EXPECT_TRUE(left.empty());
}

} // namespace
} // namespace vell

namespace vell {
namespace {

// A big history is read newest first: the newest items at open, the older
// ones after, together the whole history in order.
TEST_F(StoreTest, TheNewestItemsComeFirstAndTheOlderOnesAfter)
{
    entry_list items;
    for (uint32_t i = 0; i < 10; ++i)
        items.push_back(text_item("item " + std::to_string(i), i + 1));
    {
        HistoryDb db;
        ASSERT_EQ(db.open(path, {}).outcome, StoreOpen::created);
        StoreChange all{StoreChange::Kind::replace};
        all.history = items;
        all.paste_list = {items[3]};
        std::string why;
        // A gap in the positions: the split is by position, not by count from 0.
        ASSERT_TRUE(db.apply({all, erase(ListId::history, 2, 1)}, &why)) << why;
    }
    items.erase(items.begin() + 2);
    struct split_case {
        size_t newest;
        size_t older;
    };
    for (const split_case c : {split_case{4, 5}, split_case{8, 1}, split_case{9, 0}, split_case{50, 0}}) {
        SCOPED_TRACE(c.newest);
        HistoryDb db;
        StoreOpenResult r = db.open(path, {}, true, StoreRead{c.newest, true});
        ASSERT_EQ(r.outcome, StoreOpen::opened) << r.reason;
        EXPECT_EQ(r.older, c.older);
        const entry_list newest(items.begin() + std::ptrdiff_t(c.older), items.end());
        EXPECT_EQ(dump_bytes(r.lists.history, r.lists.paste_list), dump_bytes(newest, {items[2]}));
        // A capture meanwhile is no part of the older items.
        std::string why;
        ASSERT_TRUE(db.apply({append(ListId::history, text_item("new", 99))}, &why)) << why;
        entry_list older;
        ASSERT_TRUE(db.read_older(older, &why)) << why;
        EXPECT_EQ(dump_bytes(older, {}),
                  dump_bytes(entry_list(items.begin(), items.begin() + std::ptrdiff_t(c.older)), {}));
        // Asked again: nothing more.
        ASSERT_TRUE(db.read_older(older, &why));
        EXPECT_TRUE(older.empty());
        // Positions count the whole store, the older items too.
        ASSERT_TRUE(db.apply({erase(ListId::history, 1, 1)}, &why)) << why;
        DumpLists now;
        ASSERT_TRUE(db.read_lists(now, &why));
        entry_list want = items;
        want.erase(want.begin() + 1);
        want.push_back(text_item("new", 99));
        EXPECT_EQ(dump_bytes(now.history, {}), dump_bytes(want, {}));
        db.close();
        // Put back as it was for the next case.
        HistoryDb reset;
        reset.open(path, {});
        StoreChange all{StoreChange::Kind::replace};
        all.history = items;
        all.paste_list = {items[2]};
        ASSERT_TRUE(reset.apply({all}, &why)) << why;
    }
}

// The quick check left for after the reads: a store that reads well but is
// damaged where the reads do not go (its free pages) is found then, moved
// aside, and the new store takes nothing until the lists come whole; a check
// cut short leaves the store alone.
TEST_F(StoreTest, ADamagedStoreFoundAfterTheReadsGetsTheListsWhole)
{
    entry_list items;
    {
        HistoryDb db;
        ASSERT_EQ(db.open(path, {}).outcome, StoreOpen::created);
        StoreChange all{StoreChange::Kind::replace};
        for (uint32_t i = 0; i < StoreWorker::newest_first + 100; ++i)
            items.push_back(text_item("w" + std::to_string(i), i + 1));
        all.history = items;
        for (uint32_t i = 0; i < 200; ++i)
            all.paste_list.push_back(text_item(std::string(3000, 'p') + std::to_string(i), 90000 + i));
        std::string why;
        ASSERT_TRUE(db.apply({all}, &why)) << why;
        // The paste-list's pages become free pages.
        ASSERT_TRUE(db.apply({StoreChange{StoreChange::Kind::clear, ListId::paste}}, &why)) << why;
    }
    ASSERT_FALSE(fs::exists(path + "-wal"));
    // A good store: the check passes, or stops when told to.
    {
        HistoryDb db;
        ASSERT_EQ(db.open(path, {}, true, StoreRead{0, true}).outcome, StoreOpen::opened);
        std::string moved_to, why;
        EXPECT_EQ(db.check([] { return true; }, &moved_to, &why), StoreCheck::stopped);
        EXPECT_EQ(db.check([] { return false; }, &moved_to, &why), StoreCheck::ok) << why;
        EXPECT_TRUE(broken_files().empty());
    }
    // The first free page, spoilt.
    {
        std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
        unsigned char be[4];
        f.seekg(32);
        f.read(reinterpret_cast<char*>(be), 4);
        const uint32_t trunk = uint32_t(be[0]) << 24 | uint32_t(be[1]) << 16 | uint32_t(be[2]) << 8 | be[3];
        ASSERT_GT(trunk, 1u);
        f.seekp(std::streamoff(trunk - 1) * 4096);
        f << std::string(4096, '\x7f');
    }
    const auto size = fs::file_size(path);

    std::mutex m;
    std::optional<StoreOpenResult> opened;
    entry_list older;
    bool older_read = false;
    std::string moved_to, reason;
    entry_ptr lost = text_item("sent before the check", 7);
    StoreChange whole{StoreChange::Kind::replace};
    whole.history = items;
    whole.history.push_back(text_item("after", 8));
    {
        StoreWorker w(
            [&](StoreOpenResult r) {
                std::lock_guard l(m);
                opened = std::move(r);
            },
            {},
            [&](entry_list o, bool read) {
                std::lock_guard l(m);
                older = std::move(o);
                older_read = read;
            },
            [&](const std::string& to, const std::string& why) {
                std::lock_guard l(m);
                moved_to = to;
                reason = why;
            });
        w.open(path, {}, true);
        w.send(append(ListId::history, lost)); // waits behind the open, then is dropped
        w.wait_idle();
        {
            std::lock_guard l(m);
            ASSERT_TRUE(opened);
            EXPECT_EQ(opened->outcome, StoreOpen::opened) << opened->reason;
            EXPECT_EQ(opened->lists.history.size(), StoreWorker::newest_first);
            EXPECT_EQ(opened->older, 100u);
            EXPECT_TRUE(older_read);
            entry_list both = older;
            both.insert(both.end(), opened->lists.history.begin(), opened->lists.history.end());
            EXPECT_EQ(dump_bytes(both, {}), dump_bytes(items, {}));
            EXPECT_FALSE(reason.empty());
            auto moved = broken_files();
            ASSERT_EQ(moved.size(), 1u);
            EXPECT_EQ(moved[0].string(), moved_to);
            EXPECT_EQ(fs::file_size(moved[0]), size);
        }
        EXPECT_TRUE(w.is_open());
        w.send(whole);
    }
    HistoryDb db;
    StoreOpenResult r = db.open(path, {});
    ASSERT_EQ(r.outcome, StoreOpen::opened) << r.reason;
    EXPECT_EQ(dump_bytes(r.lists.history, r.lists.paste_list), dump_bytes(whole.history.to_list(), {}));
}

// An older item that cannot be read: the newest items are in the window, the
// store with every item is moved aside (the user is told), and the new store
// takes the lists whole.
TEST_F(StoreTest, AnUnreadableOlderItemSetsTheStoreAside)
{
    entry_list items;
    {
        HistoryDb db;
        ASSERT_EQ(db.open(path, {}).outcome, StoreOpen::created);
        StoreChange all{StoreChange::Kind::replace};
        for (uint32_t i = 0; i < StoreWorker::newest_first + 10; ++i)
            items.push_back(text_item("o" + std::to_string(i), i + 1));
        all.history = items;
        std::string why;
        ASSERT_TRUE(db.apply({all}, &why)) << why;
    }
    {
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(raw,
                               "UPDATE items SET body = x'0102' WHERE list = 0 AND"
                               " pos = (SELECT min(pos) FROM items WHERE list = 0)",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(raw);
    }
    std::mutex m;
    std::optional<StoreOpenResult> opened;
    std::optional<bool> older_read;
    std::string moved_to, reason;
    StoreChange whole{StoreChange::Kind::replace};
    {
        StoreWorker w(
            [&](StoreOpenResult r) {
                std::lock_guard l(m);
                opened = std::move(r);
            },
            {},
            [&](entry_list, bool read) {
                std::lock_guard l(m);
                older_read = read;
            },
            [&](const std::string& to, const std::string& why) {
                std::lock_guard l(m);
                moved_to = to;
                reason = why;
            });
        w.open(path, {}, true);
        w.wait_idle();
        {
            std::lock_guard l(m);
            ASSERT_TRUE(opened);
            EXPECT_EQ(opened->outcome, StoreOpen::opened) << opened->reason;
            ASSERT_EQ(opened->lists.history.size(), StoreWorker::newest_first);
            ASSERT_TRUE(older_read);
            EXPECT_FALSE(*older_read);
            EXPECT_FALSE(reason.empty());
            auto moved = broken_files();
            ASSERT_EQ(moved.size(), 1u);
            EXPECT_EQ(moved[0].string(), moved_to);
            whole.history = opened->lists.history;
        }
        EXPECT_TRUE(w.is_open());
        w.send(whole);
    }
    // Every row is still in the file set aside.
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(moved_to.c_str(), &raw), SQLITE_OK);
    sqlite3_stmt* count = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(raw, "SELECT count(*) FROM items WHERE list = 0", -1, &count, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(count), SQLITE_ROW);
    EXPECT_EQ(size_t(sqlite3_column_int64(count, 0)), items.size());
    sqlite3_finalize(count);
    sqlite3_close(raw);
    HistoryDb db;
    StoreOpenResult r = db.open(path, {});
    ASSERT_EQ(r.outcome, StoreOpen::opened) << r.reason;
    EXPECT_EQ(dump_bytes(r.lists.history, r.lists.paste_list), dump_bytes(whole.history.to_list(), {}));
}


// Quitting while the older items are read ends the read at once: nothing is
// set aside or lost, the rows stay in the store for the next start.
TEST_F(StoreTest, QuittingDuringTheOlderReadKeepsTheStore)
{
    entry_list items;
    {
        HistoryDb db;
        ASSERT_EQ(db.open(path, {}).outcome, StoreOpen::created);
        StoreChange all{StoreChange::Kind::replace};
        for (uint32_t i = 0; i < StoreWorker::newest_first + 20000; ++i)
            items.push_back(text_item("q" + std::to_string(i), i + 1));
        all.history = items;
        std::string why;
        ASSERT_TRUE(db.apply({all}, &why)) << why;
    }
    std::mutex m;
    std::condition_variable cv;
    bool quitting = false, broken = false;
    {
        StoreWorker w(
            [&](StoreOpenResult) {
                // The older read starts only once the owner is going.
                std::unique_lock l(m);
                cv.wait(l, [&] { return quitting; });
            },
            {}, [](entry_list, bool) {},
            [&](const std::string&, const std::string&) {
                std::lock_guard l(m);
                broken = true;
            });
        w.open(path, {}, true);
        std::lock_guard l(m);
        quitting = true;
        cv.notify_all();
    }
    EXPECT_FALSE(broken);
    EXPECT_TRUE(broken_files().empty());
    HistoryDb db;
    StoreOpenResult r = db.open(path, {});
    ASSERT_EQ(r.outcome, StoreOpen::opened) << r.reason;
    EXPECT_EQ(r.lists.history.size(), items.size());
}


// A read of many rows is decoded on two threads: the items in the order the
// rows are, as one thread reads them; a damaged row in a later batch fails the
// read as the first damaged row did; a read stopped midway gives nothing and
// leaves the store whole.
TEST_F(StoreTest, AReadOnTwoThreadsIsTheOneThreadRead)
{
    entry_list items;
    for (uint32_t i = 0; i < 3 * 2048 + 700; ++i)
        items.push_back(text_item(std::string(i % 900, 'r') + std::to_string(i), i + 1));
    {
        HistoryDb db;
        ASSERT_EQ(db.open(path, {}).outcome, StoreOpen::created);
        StoreChange all{StoreChange::Kind::replace};
        all.history = items;
        std::string why;
        ASSERT_TRUE(db.apply({all}, &why)) << why;
    }
    const size_t newest = 500, older = items.size() - newest;
    const entry_list want_older(items.begin(), items.begin() + std::ptrdiff_t(older));
    {
        HistoryDb db;
        StoreOpenResult r = db.open(path, {});
        ASSERT_EQ(r.outcome, StoreOpen::opened) << r.reason;
        EXPECT_EQ(dump_bytes(r.lists.history, {}), dump_bytes(items, {}));
    }
    struct read_case {
        const char* name;
        std::optional<size_t> damaged; // the older row spoilt
        int stop_at_ask = 0;           // the stop answers yes at this asking (0: never)
        const char* reason;
    };
    const read_case cases[] = {
        {"whole", std::nullopt, 0, ""},
        {"stopped midway", std::nullopt, 4, "stopped"},
        {"a damaged row in a later batch", 5000, 0, "an item is damaged"},
        {"the last row damaged", older - 1, 0, "an item is damaged"},
    };
    for (const read_case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.damaged) {
            sqlite3* raw = nullptr;
            ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
            const std::string sql = "UPDATE items SET body = x'0102' WHERE id = (SELECT id FROM items WHERE list = 0 "
                                    "ORDER BY pos LIMIT 1 OFFSET " +
                                    std::to_string(*c.damaged) + ")";
            ASSERT_EQ(sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
            sqlite3_close(raw);
        }
        HistoryDb db;
        StoreOpenResult r = db.open(path, {}, true, StoreRead{newest, true});
        ASSERT_EQ(r.outcome, StoreOpen::opened) << r.reason;
        ASSERT_EQ(r.older, older);
        EXPECT_EQ(dump_bytes(r.lists.history, {}),
                  dump_bytes(entry_list(items.begin() + std::ptrdiff_t(older), items.end()), {}));
        int asked = 0;
        entry_list out;
        std::string why;
        const bool read = db.read_older(out, &why, [&] { return ++asked == c.stop_at_ask; });
        EXPECT_EQ(read, *c.reason == 0);
        EXPECT_EQ(why, c.reason);
        if (read) {
            EXPECT_EQ(dump_bytes(out, {}), dump_bytes(want_older, {}));
        } else {
            EXPECT_TRUE(out.empty());
        }
        db.close();
        if (c.damaged) {
            // Put back as it was for the next case.
            HistoryDb reset;
            reset.open(path, {}, false);
            StoreChange all{StoreChange::Kind::replace};
            all.history = items;
            ASSERT_TRUE(reset.apply({all}, &why)) << why;
        } else {
            HistoryDb again;
            StoreOpenResult whole = again.open(path, {});
            EXPECT_EQ(dump_bytes(whole.lists.history, {}), dump_bytes(items, {}));
        }
    }
}

} // namespace
} // namespace vell
