#pragma once
// The history store: both lists in an SQLite database, each item in the dump
// file's item layout. One connection, used from one thread at a time (the
// store worker's); it holds the database's lock from open to close, so a
// second copy of the program sharing the data folder cannot write beside it.

#include "core/entry.h"
#include "core/list_journal.h"
#include "core/shared_items.h"
#include "dump/dump_format.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace vell {

inline constexpr std::string_view store_file_name = "history.sqlite3";
// PRAGMA user_version of the schema this program writes.
inline constexpr int store_schema_version = 1;

// One change, as the journal reported it. `before_restore`: the indices count
// only the items captured since start, not the restored ones before them.
struct StoreChange {
    // pins: the whole shelf of pinned items is now `pins`.
    enum class Kind { append, erase, clear, replace, pins } kind = Kind::append;
    ListId list = ListId::history;
    size_t first = 0, count = 0;
    entry_ptr item{};
    SharedItems history{};   // replace
    entry_list paste_list{}; // replace
    entry_list pins{};       // pins, top first
    bool before_restore = false;
};

enum class StoreOpen {
    opened,   // an existing store, read whole
    created,  // a new, empty store
    upgraded, // a new store filled from the exit dump
    replaced, // the old store was broken and moved aside; a new one is empty
    locked,   // another process holds it: run without the store
    unusable, // cannot be opened or made (see reason): run without the store
};

// How open reads a big store.
struct StoreRead {
    // When the history holds more, only its newest this many items are read
    // at open; read_older gives the rest. 0: the whole history at once.
    size_t newest_first = 0;
    // The quick check of the whole file (it reads every page) is left to
    // check(), run once the lists are in the window. A store that cannot be
    // read is found broken at open all the same.
    bool check_later = false;
};

enum class StoreCheck { ok, broken, stopped };

struct StoreOpenResult {
    StoreOpen outcome = StoreOpen::unusable;
    std::string path;     // the store
    std::string moved_to; // replaced: where the broken one went
    std::string reason;   // replaced, unusable: why
    DumpLists lists;      // what the store holds now (the history's newest items; see StoreRead)
    size_t older = 0;     // history items older than lists.history, left for read_older
    entry_list pins;      // the pinned items, top first
};

class HistoryDb {
public:
    HistoryDb() = default;
    ~HistoryDb();
    HistoryDb(const HistoryDb&) = delete;
    HistoryDb& operator=(const HistoryDb&) = delete;

    // Opens or creates the store at path and reads it whole (skipped when
    // `read` is false). A missing store is filled from `upgrade_dump` when
    // that file is a complete dump. A store that is not one, comes from a
    // newer program or fails its quick check is moved aside as
    // path + ".broken-DATE" (its -wal and -shm files with it).
    StoreOpenResult open(const std::string& path, const std::string& upgrade_dump, bool read = true,
                         StoreRead how = {});
    // The history items an open left unread, oldest first.
    // `stop` is asked now and then and ends the read early (false, out empty).
    bool read_older(entry_list& out, std::string* reason, const std::function<bool()>& stop = {});
    // The quick check an open left for later; `stop` is asked now and then
    // and ends the check early (stopped) when it says so. When broken, the
    // store is moved aside as open does (moved_to, reason), a new empty one
    // is opened in its place, and it takes no change but a replace.
    StoreCheck check(const std::function<bool()>& stop, std::string* moved_to, std::string* reason);
    // Moves a store found damaged aside and opens a new empty one in its
    // place, as check does; where to, or "" when it could not be moved (the
    // store is then closed).
    std::string set_aside(const std::string& why, std::string* reason);
    bool is_open() const { return db_ != nullptr; }
    // The file in use (a link's target), or "" when closed.
    const std::string& path() const { return path_; }
    void close();

    // All changes in one transaction. False, with the database unchanged, when
    // it fails; the store then follows no change but a replace, until one of
    // those has been written.
    bool apply(const std::vector<StoreChange>& changes, std::string* reason);
    bool out_of_step() const { return out_of_step_; }

    // Both lists as stored.
    bool read_lists(DumpLists& out, std::string* reason);
    // The pinned items as stored, top first.
    bool read_pins(entry_list& out, std::string* reason);

    // Deletes the store and its -wal and -shm files (closing it first).
    static void remove_files(const std::string& path);

private:
    bool exec(const char* sql, std::string* reason);
    bool apply_one(const StoreChange& c, std::string* reason);
    bool insert(ListId list, const entry& item, std::string* reason);
    bool write_pins(const entry_list& pins, std::string* reason);
    bool erase_rows(ListId list, size_t first, size_t count, std::string* reason);
    bool load_rows(std::string* reason);
    // The items the statement gives (its column 0 a body), decoded into out.
    bool read_items(sqlite3_stmt* s, entry_list& out, std::string* reason, const std::function<bool()>& stop = {});
    // Moves the store's files aside as path + ".broken-DATE"; where to, or "" with reason set.
    static std::string move_aside(const std::string& file, std::string* reason);
    std::string error_text() const;

    struct row {
        int64_t id;
        int64_t pos;
    };
    sqlite3* db_ = nullptr;
    // Prepared once per open: a capture is one insert and often one delete.
    sqlite3_stmt* insert_ = nullptr;
    sqlite3_stmt* delete_ = nullptr;
    std::string path_;
    std::array<std::vector<row>, 2> rows_; // per list, oldest first
    std::array<size_t, 2> restored_{};     // rows read at open, before any capture
    size_t older_ = 0;                     // history rows at the bottom not read yet
    int64_t older_below_ = 0;              // their positions are below this
    bool unchecked_ = false;               // the quick check is still to run
    bool out_of_step_ = false;
};

} // namespace vell
