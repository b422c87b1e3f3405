// Over 500 lines: every statement on the database is here, beside the schema
// and the opening and upgrade rules they depend on, so a change to one is
// checked against the others in one file.
#include "store/history_db.h"

#include "core/unique_fd.h"
#include "dump/batch_decoder.h"
#include "dump/dump_io.h"
#include "dump/save_dump.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace vell {

namespace {

// Item 0 of a list is its oldest; pos only orders, gaps are fine. The blocks
// table is where more formats of an item (images) go.
constexpr const char* schema_sql = "CREATE TABLE items("
                                   " id INTEGER PRIMARY KEY,"
                                   " list INTEGER NOT NULL," // 0 history, 1 paste-list, 2 pinned items
                                   " pos INTEGER NOT NULL,"
                                   " hash INTEGER NOT NULL,"
                                   " time REAL NOT NULL,"
                                   " body BLOB NOT NULL);" // the dump file's item layout
                                   "CREATE INDEX items_order ON items(list, pos);"
                                   "CREATE TABLE blocks("
                                   " item INTEGER NOT NULL REFERENCES items(id) ON DELETE CASCADE,"
                                   " format TEXT NOT NULL,"
                                   " data BLOB NOT NULL,"
                                   " PRIMARY KEY(item, format)) WITHOUT ROWID;";

// Finalizes through unique_ptr, so an early return cannot leave a statement open. sqlite3_finalize
// accepts null, and each such statement has to be gone before its connection is closed.
struct stmt_deleter {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using statement = std::unique_ptr<sqlite3_stmt, stmt_deleter>;

// Gives null on failure and leaves the error on the connection, so callers test the statement and
// then read error_text() before making another call on db.
statement prepare(sqlite3* db, const char* sql)
{
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) {
        sqlite3_finalize(s);
        return nullptr;
    }
    return statement(s);
}

std::string date_stamp()
{
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char buf[32];
    // Local time to the second: eight digits, a dash and six digits make 15 characters, well
    // within buf.
    std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
    return buf;
}

// lstat looks at the name itself, so a link whose target is gone still counts as existing. A
// failure for any cause reads as absent; open then creates with O_EXCL, which refuses a name that
// is in fact taken.
bool exists(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// The rules of the settings file: a link is followed only when it is this
// user's own and leads to a regular file; nothing but a regular file is used.
// Also refused here: a file of another user, whose history this is not.
// Gives the path to open, or "" with reason set.
std::string usable_path(const std::string& path, std::string* reason)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return path; // made later
    // From here st describes whatever target names. For a link, the stat below overwrites the
    // link's own data, so the file type, owner and mode checks at the end apply to the file it
    // leads to.
    std::string target = path;
    if (S_ISLNK(st.st_mode)) {
        if (st.st_uid != ::geteuid()) {
            *reason = "it is a link that another user made";
            return {};
        }
        // With a null buffer realpath allocates the result, which has to be released with free. It
        // also fails for a link that leads nowhere, so such a link is refused instead of being
        // treated as a store to be made later.
        char* real = ::realpath(path.c_str(), nullptr);
        if (!real) {
            *reason = std::strerror(errno);
            return {};
        }
        target = real;
        std::free(real);
        if (::stat(target.c_str(), &st) != 0) {
            *reason = std::strerror(errno);
            return {};
        }
    }
    if (!S_ISREG(st.st_mode)) {
        *reason = "it is not a regular file";
        return {};
    }
    if (st.st_uid != ::geteuid()) {
        *reason = "it belongs to another user";
        return {};
    }
    // Any group or other permission bit triggers the change: 0644 & 077 is 044, so the file
    // becomes 0600, while a file already at 0600 is left alone. A failed chmod does not refuse the
    // file.
    if ((st.st_mode & 077) != 0)
        ::chmod(target.c_str(), 0600);
    return target;
}

} // namespace

HistoryDb::~HistoryDb()
{
    close();
}

void HistoryDb::close()
{
    // The two kept statements belong to the connection, so they go first; both may be null, which
    // finalize ignores. Everything that describes the open file is reset here, so callers that
    // still need path_ copy it before calling close.
    sqlite3_finalize(insert_);
    sqlite3_finalize(delete_);
    insert_ = delete_ = nullptr;
    if (db_) {
        sqlite3_close_v2(db_);
        db_ = nullptr;
    }
    path_.clear();
    rows_ = {};
    restored_ = {};
    older_ = 0;
    unchecked_ = false;
}

std::string HistoryDb::error_text() const
{
    // SQLite leaves the handle null when it cannot allocate one, and then there is no connection
    // to ask for a message.
    return db_ ? sqlite3_errmsg(db_) : "out of memory";
}

// Runs one or more statements separated by semicolons and stops at the first that fails. reason
// may be null, as for a ROLLBACK whose own failure would only hide the error that led to it.
bool HistoryDb::exec(const char* sql, std::string* reason)
{
    char* msg = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &msg) == SQLITE_OK)
        return true;
    if (reason)
        *reason = msg ? msg : error_text();
    // The message is SQLite's allocation. It has been copied into reason by now, and sqlite3_free
    // accepts null.
    sqlite3_free(msg);
    return false;
}

void HistoryDb::remove_files(const std::string& path)
{
    for (const char* suffix : {"", "-wal", "-shm"})
        ::unlink((path + suffix).c_str());
}

// Works in stages that are skipped once why is set: resolve the path, create a missing file, lock
// and verify, fill from the dump, load the row index, read the items. The end turns why into an
// outcome: locked and other leave the file where it is, broken moves it aside and opens a new one.
StoreOpenResult HistoryDb::open(const std::string& path, const std::string& upgrade_dump, bool read, StoreRead how)
{
    close();
    StoreOpenResult r;
    r.path = path;
    path_ = usable_path(path, &r.reason);
    if (path_.empty()) {
        r.outcome = StoreOpen::unusable;
        return r;
    }

    // Asked before the file is made below, because afterwards a new store could not be told from
    // an old one. It is set again further down for an existing file that turns out to hold an
    // empty database.
    bool fresh = !exists(path_);
    std::optional<DumpLists> upgrade;
    if (fresh) {
        // The dump is read only when there is no store yet, so an existing store is never
        // overwritten from it. If load_dump gives nothing, the store simply starts empty and is
        // reported as created.
        if (!upgrade_dump.empty())
            upgrade = load_dump(upgrade_dump);
        // Made here so that the database and its -wal and -shm files, which
        // SQLite creates with the database's mode, are the user's alone.
        UniqueFd f(::open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!f.valid()) {
            r.reason = std::strerror(errno);
            r.outcome = StoreOpen::unusable;
            return r;
        }
    }

    // What went wrong with an existing file: corrupt (moved aside) or not
    // usable right now (left alone).
    enum class fault { none, broken, locked, other } why = fault::none;
    // text is taken by value because some callers pass r.reason itself, which is assigned here.
    auto fail = [&](fault f, std::string text) {
        why = f;
        r.reason = std::move(text);
    };

    // There is no create flag, as the file was already made above with its private mode. NOMUTEX
    // drops SQLite's own locking on the connection, which is why only one thread may use it at a
    // time. Even a failed open can leave a handle, released by the close() near the end.
    if (sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        fail(fault::other, error_text());
    } else {
        // Another process gets up to a second to let go of the database before the attempt counts
        // as locked.
        sqlite3_busy_timeout(db_, 1000);
        // With extended codes off, sqlite3_errcode gives only primary codes, so the plain
        // comparisons in classify also catch the more detailed variants of busy and corrupt.
        sqlite3_extended_result_codes(db_, 0);
        std::string reason;
        auto classify = [&](const std::string& text) {
            // Reads the code of the connection's latest call, so classify has to run before
            // anything else is executed on db_, the ROLLBACK included.
            const int code = sqlite3_errcode(db_);
            if (code == SQLITE_BUSY || code == SQLITE_LOCKED)
                fail(fault::locked, text);
            else if (code == SQLITE_NOTADB || code == SQLITE_CORRUPT)
                fail(fault::broken, text);
            else
                fail(fault::other, text);
        };
        // The lock is taken by the first transaction and kept until close.
        if (!exec("PRAGMA locking_mode=EXCLUSIVE; PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
                  " PRAGMA foreign_keys=ON;",
                  &reason) ||
            !exec("BEGIN EXCLUSIVE", &reason)) {
            classify(reason);
        } else {
            // -1 marks a query that gave no row, which keeps a failed read apart from the real
            // zeros of an empty database.
            int version = -1, tables = -1;
            if (statement s = prepare(db_, "PRAGMA user_version"); s && sqlite3_step(s.get()) == SQLITE_ROW)
                version = sqlite3_column_int(s.get(), 0);
            if (statement s = prepare(db_, "SELECT count(*) FROM sqlite_master");
                s && sqlite3_step(s.get()) == SQLITE_ROW)
                tables = sqlite3_column_int(s.get(), 0);
            if (version < 0 || tables < 0) {
                classify(error_text());
            } else if (version == 0 && tables == 0) {
                // No version and no tables: a file just created above, or one that existed but was
                // empty. The schema and its version number are written in the same transaction, so
                // a store cannot end up with one but not the other.
                fresh = true;
                if (!exec(schema_sql, &reason) ||
                    !exec(("PRAGMA user_version=" + std::to_string(store_schema_version)).c_str(), &reason))
                    classify(reason);
            } else if (version != store_schema_version) {
                // A version of 0 with tables present lands here too, as some other program's
                // database. With the schema at 1, a file marked 2 counts as newer; both are
                // treated as broken and moved aside, not altered.
                fail(fault::broken, version > store_schema_version
                                        ? "it was written by a newer version of Vellichorandium"
                                        : "it is not a history store");
            } else if (read && how.check_later) {
                // Only a reading open can put the check off. The flag is what makes check() do its
                // work later.
                unchecked_ = true;
            } else if (statement s = prepare(db_, "PRAGMA quick_check(1)"); !s || sqlite3_step(s.get()) != SQLITE_ROW) {
                classify(error_text());
            } else if (const char* text = reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 0));
                       !text || std::strcmp(text, "ok") != 0) {
                fail(fault::broken, text ? text : "the quick check failed");
            }
            if (why == fault::none && !exec("COMMIT", &reason))
                classify(reason);
            if (why != fault::none)
                exec("ROLLBACK", nullptr);
        }
    }

    // This has to follow the COMMIT above, since apply begins a transaction of its own and SQLite
    // does not nest them. The replace also fills rows_ through insert.
    if (why == fault::none && fresh && upgrade) {
        StoreChange all{StoreChange::Kind::replace};
        all.history = std::move(upgrade->history);
        all.paste_list = std::move(upgrade->paste_list);
        std::string reason;
        if (!apply({all}, &reason))
            fail(fault::other, reason);
    }
    // Skipped only for a new store opened without reading, whose rows_ is already right. An
    // existing store needs its row ids even when the items are not read, because erase_rows finds
    // rows through them.
    if (why == fault::none && (read || !fresh) && !load_rows(&r.reason))
        fail(fault::other, r.reason);
    if (why == fault::none && read) {
        bool ok = true;
        // With 5000 rows and newest_first at 1000, older_ becomes 4000 and the position of row
        // 4000 is the boundary: rows at or above it are read now, those below it by read_older.
        // Positions are compared instead of counts, so gaps do no harm, and later captures get
        // higher positions. Exactly 1000 rows would be read whole.
        if (how.newest_first && rows_[0].size() > how.newest_first) {
            // The newest items and the paste-list now, the older ones later.
            older_ = rows_[0].size() - how.newest_first;
            statement s = prepare(db_, "SELECT body FROM items WHERE list = 0 AND pos >= ? ORDER BY pos");
            statement p = prepare(db_, "SELECT body FROM items WHERE list = 1 ORDER BY pos");
            older_below_ = rows_[0][older_].pos;
            ok = s && p && sqlite3_bind_int64(s.get(), 1, older_below_) == SQLITE_OK;
            if (!ok)
                r.reason = error_text();
            ok = ok && read_items(s.get(), r.lists.history, &r.reason) &&
                 read_items(p.get(), r.lists.paste_list, &r.reason);
            r.older = older_;
        } else {
            ok = read_lists(r.lists, &r.reason);
        }
        if (!ok)
            fail(fault::broken, r.reason);
    }
    // Read even when read is false, so the result carries the pins of any store that opens. A
    // damaged pin condemns the whole store, just as a damaged history item does.
    if (why == fault::none && !read_pins(r.pins, &r.reason))
        fail(fault::broken, r.reason);

    if (why == fault::none) {
        r.outcome = fresh ? (upgrade ? StoreOpen::upgraded : StoreOpen::created) : StoreOpen::opened;
        // Counts every stored row, including older ones not read yet, because rows_ indexes them
        // all. apply_one adds these counts to indices that ignore the restored items.
        restored_ = {rows_[0].size(), rows_[1].size()};
        return r;
    }
    // close() clears path_, and the files must be closed before they are renamed.
    const std::string file = path_;
    close();
    if (why == fault::locked) {
        r.outcome = StoreOpen::locked;
        return r;
    }
    if (why == fault::other) {
        r.outcome = StoreOpen::unusable;
        return r;
    }
    r.moved_to = move_aside(file, &r.reason);
    if (r.moved_to.empty()) {
        r.outcome = StoreOpen::unusable;
        return r;
    }
    // The second open starts a result of its own, so the cause and the new location are carried
    // over by hand. It gets no dump, which is why a replaced store starts empty. Any outcome other
    // than created is returned as it came.
    const std::string why_broken = r.reason, moved = r.moved_to;
    StoreOpenResult again = open(path, {}, read);
    if (again.outcome == StoreOpen::created) {
        again.outcome = StoreOpen::replaced;
        again.reason = why_broken;
        again.moved_to = moved;
    }
    return again;
}

// Broken: kept for whoever wants to look at it, out of the way.
std::string HistoryDb::move_aside(const std::string& file, std::string* reason)
{
    // The stamp goes before the suffix, so the copies still fit together:
    // history.sqlite3.broken-DATE has its log beside it as history.sqlite3.broken-DATE-wal, where
    // SQLite looks for it.
    const std::string to = file + ".broken-" + date_stamp();
    for (const char* suffix : {"", "-wal", "-shm"}) {
        const std::string from = file + suffix;
        // Only the database file itself, the one with the empty suffix, decides success. It goes
        // first, so a failure leaves all the files in place; a missing file is no error.
        if (::rename(from.c_str(), (to + suffix).c_str()) != 0 && errno != ENOENT && !*suffix) {
            *reason += std::string("; it cannot be moved: ") + std::strerror(errno);
            return {};
        }
    }
    return to;
}

// Does nothing and answers ok when the store is closed or has already been checked, so it may be
// called without asking first. stop has to hold a callable here, unlike in read_items, which tests
// for an empty one.
StoreCheck HistoryDb::check(const std::function<bool()>& stop, std::string* moved_to, std::string* reason)
{
    if (!db_ || !unchecked_)
        return StoreCheck::ok;
    // SQLite calls the handler about every 10000 steps of its virtual machine, and a nonzero
    // answer interrupts the statement. That gives an rc that is neither a row nor damage, and so
    // ends as stopped. unchecked_ stays set, and the check can be run again.
    sqlite3_progress_handler(
        db_, 10000, [](void* f) { return (*static_cast<const std::function<bool()>*>(f))() ? 1 : 0; },
        const_cast<std::function<bool()>*>(&stop));
    statement s = prepare(db_, "PRAGMA quick_check(1)");
    const int rc = s ? sqlite3_step(s.get()) : sqlite3_errcode(db_);
    std::string text;
    if (rc == SQLITE_ROW) {
        const char* t = reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 0));
        text = t ? t : "the quick check failed";
    } else {
        text = error_text();
    }
    // The text was copied above because it dies with the statement. The statement must be finished
    // before set_aside closes the connection, and the handler is removed because it points at the
    // caller's stop.
    s.reset();
    sqlite3_progress_handler(db_, 0, nullptr, nullptr);
    if (rc == SQLITE_ROW && text == "ok") {
        unchecked_ = false;
        return StoreCheck::ok;
    }
    // Only a damaged file is moved aside; a check cut short or failing for
    // another cause (memory, the disk) leaves the store as it is.
    if (rc != SQLITE_ROW && rc != SQLITE_CORRUPT && rc != SQLITE_NOTADB)
        return StoreCheck::stopped;
    *moved_to = set_aside(text, reason);
    // Also the answer when the file could not be moved: moved_to is then empty and the store
    // closed.
    return StoreCheck::broken;
}

std::string HistoryDb::set_aside(const std::string& why, std::string* reason)
{
    *reason = why;
    // path_ is the resolved file, so for a store reached through a link the new one is made at the
    // link's target and the link keeps working.
    const std::string file = path_;
    close();
    std::string moved_to = move_aside(file, reason);
    if (moved_to.empty())
        return moved_to; // closed: nothing more is written
    // The new store has no rows while the lists in memory may be full, so an erase by index would
    // not fit until a replace has rewritten them. If this open fails, the store stays closed and
    // apply refuses every change.
    if (open(file, {}, false).outcome == StoreOpen::created)
        out_of_step_ = true; // the lists are written whole next
    return moved_to;
}

// Builds the index that turns a list position into a row id: rows_[l][i] is the i-th oldest item
// of list l. Pinned items, list 2, are passed over, because write_pins never addresses them
// singly.
bool HistoryDb::load_rows(std::string* reason)
{
    rows_ = {};
    statement s = prepare(db_, "SELECT list, id, pos FROM items ORDER BY list, pos");
    if (!s) {
        *reason = error_text();
        return false;
    }
    int rc;
    while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
        const int list = sqlite3_column_int(s.get(), 0);
        if (list == 0 || list == 1)
            rows_[size_t(list)].push_back({sqlite3_column_int64(s.get(), 1), sqlite3_column_int64(s.get(), 2)});
    }
    if (rc != SQLITE_DONE) {
        *reason = error_text();
        return false;
    }
    return true;
}

bool HistoryDb::read_items(sqlite3_stmt* s, entry_list& out, std::string* reason, const std::function<bool()>& stop)
{
    // This thread steps through the rows; the decoding is shared with a helper.
    BatchDecoder decoder;
    BatchDecoder::Batch batch;
    int rc;
    size_t rows = 0;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        // Rows are counted only when there is a stop to ask, and it is asked at rows 1024, 2048
        // and so on, so a shorter list is read without asking.
        if (stop && ++rows % 1024 == 0 && stop()) {
            out.clear();
            *reason = "stopped";
            return false;
        }
        const void* data = sqlite3_column_blob(s, 0);
        // Asked after sqlite3_column_blob, the order SQLite wants, so that the size belongs to the
        // pointer just fetched.
        const int n = sqlite3_column_bytes(s, 0);
        batch.add(std::string_view(static_cast<const char*>(data), size_t(n)));
        if (batch.full() && !decoder.give(batch))
            break;
    }
    // An item damaged before a failed step is what a read one row at a time finds first.
    if (!decoder.finish(batch, out)) {
        *reason = "an item is damaged";
        return false;
    }
    // Reached with anything but DONE, the loop ended early, and a partial list must not pass for
    // the whole one.
    if (rc != SQLITE_DONE) {
        out.clear();
        *reason = error_text();
        return false;
    }
    return true;
}

bool HistoryDb::read_lists(DumpLists& out, std::string* reason)
{
    out = {};
    statement h = prepare(db_, "SELECT body FROM items WHERE list = 0 ORDER BY pos");
    statement p = prepare(db_, "SELECT body FROM items WHERE list = 1 ORDER BY pos");
    if (!h || !p) {
        *reason = error_text();
        return false;
    }
    // The sizes come from rows_, so load_rows has to have run for this connection; without it the
    // reads still work but the lists grow step by step.
    out.history.reserve(rows_[0].size());
    out.paste_list.reserve(rows_[1].size());
    return read_items(h.get(), out.history, reason) && read_items(p.get(), out.paste_list, reason);
}

bool HistoryDb::read_older(entry_list& out, std::string* reason, const std::function<bool()>& stop)
{
    out.clear();
    if (!db_ || !older_)
        return true;
    statement s = prepare(db_, "SELECT body FROM items WHERE list = 0 AND pos < ? ORDER BY pos");
    if (!s || sqlite3_bind_int64(s.get(), 1, older_below_) != SQLITE_OK) {
        *reason = error_text();
        return false;
    }
    // Reserve comes first, as the count is zeroed next. From then on nothing is left to fetch, and
    // a second call gives true and an empty list.
    out.reserve(older_);
    older_ = 0;
    return read_items(s.get(), out, reason, stop);
}

bool HistoryDb::read_pins(entry_list& out, std::string* reason)
{
    out.clear();
    statement s = prepare(db_, "SELECT body FROM items WHERE list = 2 ORDER BY pos");
    if (!s) {
        *reason = error_text();
        return false;
    }
    int rc;
    while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
        const void* data = sqlite3_column_blob(s.get(), 0);
        const int n = sqlite3_column_bytes(s.get(), 0);
        // The blob pointer holds only until the next step or finalize, so each row is decoded
        // before the loop moves on.
        MemorySource source(std::string_view(static_cast<const char*>(data), size_t(n)));
        entry item;
        if (!read_entry(source, item)) {
            *reason = "a pinned item is damaged";
            return false;
        }
        out.push_back(make_item(std::move(item)));
    }
    if (rc != SQLITE_DONE) {
        *reason = error_text();
        return false;
    }
    return true;
}

// The shelf is small and changes by the user's hand: written whole each time.
bool HistoryDb::write_pins(const entry_list& pins, std::string* reason)
{
    // Runs inside the transaction apply has begun, so if an insert below fails, the rollback
    // brings the old shelf back.
    if (!exec("DELETE FROM items WHERE list = 2", reason))
        return false;
    statement s = prepare(db_, "INSERT INTO items(list, pos, hash, time, body) VALUES(2, ?, ?, ?, ?)");
    if (!s) {
        *reason = error_text();
        return false;
    }
    for (size_t i = 0; i < pins.size(); ++i) {
        // The blob is bound as SQLITE_STATIC, without a copy, so the sink must live until the step
        // in the same round has finished.
        StringSink sink;
        if (!write_entry(sink, *pins[i])) {
            *reason = "an item is too large to store";
            return false;
        }
        sqlite3_reset(s.get());
        if (sqlite3_bind_int64(s.get(), 1, int64_t(i)) != SQLITE_OK ||
            sqlite3_bind_int64(s.get(), 2, int64_t(pins[i]->hash)) != SQLITE_OK ||
            sqlite3_bind_double(s.get(), 3, pins[i]->time) != SQLITE_OK ||
            sqlite3_bind_blob64(s.get(), 4, sink.bytes().data(), sink.bytes().size(), SQLITE_STATIC) != SQLITE_OK ||
            sqlite3_step(s.get()) != SQLITE_DONE) {
            *reason = error_text();
            return false;
        }
    }
    return true;
}

bool HistoryDb::insert(ListId list, const entry& item, std::string* reason)
{
    StringSink sink;
    if (!write_entry(sink, item)) {
        *reason = "an item is too large to store";
        return false;
    }
    auto& rows = rows_[size_t(list)];
    // One past the newest row, not the row count: after positions 0, 1, 2 lose the middle one, the
    // next is 3, where a count would give 2 and clash. rows_ covers two lists, so list must be 0
    // or 1.
    const int64_t pos = rows.empty() ? 0 : rows.back().pos + 1;
    if (!insert_ && sqlite3_prepare_v3(db_, "INSERT INTO items(list, pos, hash, time, body) VALUES(?, ?, ?, ?, ?)", -1,
                                       SQLITE_PREPARE_PERSISTENT, &insert_, nullptr) != SQLITE_OK) {
        *reason = error_text();
        return false;
    }
    sqlite3_stmt* s = insert_;
    sqlite3_reset(s);
    const bool ok = sqlite3_bind_int(s, 1, int(list)) == SQLITE_OK && sqlite3_bind_int64(s, 2, pos) == SQLITE_OK &&
                    sqlite3_bind_int64(s, 3, int64_t(item.hash)) == SQLITE_OK &&
                    sqlite3_bind_double(s, 4, item.time) == SQLITE_OK &&
                    sqlite3_bind_blob64(s, 5, sink.bytes().data(), sink.bytes().size(), SQLITE_STATIC) == SQLITE_OK &&
                    sqlite3_step(s) == SQLITE_DONE;
    if (!ok)
        *reason = error_text();
    // The error text is fetched before this reset, while the connection still reports the failed
    // step.
    sqlite3_reset(s);
    sqlite3_clear_bindings(s); // the blob is the sink's, gone on return
    if (!ok)
        return false;
    // Recorded only after the row is in the database. The id comes from the connection's latest
    // insert, so no other insert may come between.
    rows.push_back({sqlite3_last_insert_rowid(db_), pos});
    return true;
}

bool HistoryDb::erase_rows(ListId list, size_t first, size_t count, std::string* reason)
{
    auto& rows = rows_[size_t(list)];
    // Written as a subtraction so that first + count cannot overflow: with 10 rows, first 8 and
    // count 5 give 5 > 2 and are refused.
    if (first > rows.size() || count > rows.size() - first) {
        *reason = "the store is out of step with the lists";
        return false;
    }
    if (!delete_ && sqlite3_prepare_v3(db_, "DELETE FROM items WHERE id = ?", -1, SQLITE_PREPARE_PERSISTENT, &delete_,
                                       nullptr) != SQLITE_OK) {
        *reason = error_text();
        return false;
    }
    for (size_t i = first; i < first + count; ++i) {
        sqlite3_reset(delete_);
        const bool ok = sqlite3_bind_int64(delete_, 1, rows[i].id) == SQLITE_OK && sqlite3_step(delete_) == SQLITE_DONE;
        if (!ok)
            *reason = error_text();
        sqlite3_reset(delete_);
        if (!ok)
            return false;
    }
    // Removed after the loop, because the loop indexes rows by the original positions; later items
    // then move down, as in the list itself.
    rows.erase(rows.begin() + std::ptrdiff_t(first), rows.begin() + std::ptrdiff_t(first + count));
    return true;
}

bool HistoryDb::apply_one(const StoreChange& c, std::string* reason)
{
    const size_t l = size_t(c.list);
    // An erase at 3 that ignores the restored items means row 103 when 100 rows were there at
    // open. Only erase uses the offset; append always goes to the end.
    const size_t offset = c.before_restore ? restored_[l] : 0;
    switch (c.kind) {
    case StoreChange::Kind::append: return insert(c.list, *c.item, reason);
    case StoreChange::Kind::erase: return erase_rows(c.list, c.first + offset, c.count, reason);
    case StoreChange::Kind::clear: {
        statement s = prepare(db_, "DELETE FROM items WHERE list = ?");
        if (!s || sqlite3_bind_int(s.get(), 1, int(c.list)) != SQLITE_OK || sqlite3_step(s.get()) != SQLITE_DONE) {
            *reason = error_text();
            return false;
        }
        rows_[l].clear();
        // With the restored rows gone, indices that ignore them and indices that count them are
        // the same.
        restored_[l] = 0;
        return true;
    }
    case StoreChange::Kind::pins: return write_pins(c.pins, reason);
    case StoreChange::Kind::replace:
        // Only lists 0 and 1 are rewritten; the pins stay. rows_ is emptied before the inserts, so
        // positions start again from 0.
        if (!exec("DELETE FROM items WHERE list IN (0, 1)", reason))
            return false;
        rows_[0].clear();
        rows_[1].clear();
        restored_ = {};
        for (const entry_ptr& e : c.history)
            if (!insert(ListId::history, *e, reason))
                return false;
        for (const entry_ptr& e : c.paste_list)
            if (!insert(ListId::paste, *e, reason))
                return false;
        return true;
    }
    return false;
}

bool HistoryDb::apply(const std::vector<StoreChange>& changes, std::string* reason)
{
    if (!db_) {
        *reason = "the store is closed";
        return false;
    }
    // Out of step after a failure: only a whole new copy puts it right.
    size_t from = 0;
    if (out_of_step_) {
        // Searches backwards for the last replace, as it makes earlier list changes pointless: in
        // append, replace, append, replace, erase, work starts at index 3 and only the last two
        // are applied. With no replace the batch is dropped and reported as success.
        from = changes.size();
        for (size_t i = changes.size(); i-- > 0;)
            if (changes[i].kind == StoreChange::Kind::replace) {
                from = i;
                break;
            }
        if (from == changes.size())
            return true; // waits for the replace
    }
    if (!exec("BEGIN IMMEDIATE", reason))
        return false;
    for (size_t i = from; i < changes.size(); ++i) {
        if (!apply_one(changes[i], reason)) {
            exec("ROLLBACK", nullptr);
            // The rollback restores the database but not rows_, which earlier changes of the batch
            // may already have altered. Until a replace rebuilds it, its ids and positions cannot
            // be relied on; a failed COMMIT below is treated alike.
            out_of_step_ = true;
            return false;
        }
    }
    if (!exec("COMMIT", reason)) {
        exec("ROLLBACK", nullptr);
        out_of_step_ = true;
        return false;
    }
    out_of_step_ = false;
    return true;
}

} // namespace vell
