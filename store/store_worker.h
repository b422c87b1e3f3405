#pragma once
// The history store on a thread of its own: it opens and reads the store, then
// writes the changes it is sent, at most one transaction per 100 ms, so the
// caller never waits on the database.

#include "store/history_db.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace vell {

class StoreWorker {
public:
    static constexpr std::chrono::milliseconds commit_interval{100};

    // The history items read first at open when it holds more (older_fn set).
    static constexpr size_t newest_first = 4096;

    // All are called on the worker thread.
    using opened_fn = std::function<void(StoreOpenResult)>;
    // A write failed (reason); the store then waits for a replace.
    using failed_fn = std::function<void(const std::string& reason)>;
    // The history items older than those opened_ had, oldest first; read
    // false (older empty) when they could not be read. Called after opened_
    // when there are any.
    using older_fn = std::function<void(entry_list older, bool read)>;
    // The store read at open failed its quick check, run after the reads: it
    // was moved to moved_to (empty when it could not be) and a new empty one
    // waits for a replace.
    using broken_fn = std::function<void(const std::string& moved_to, const std::string& reason)>;

    // Without older, an open reads the whole history at once.
    StoreWorker(opened_fn opened, failed_fn failed, older_fn older = {}, broken_fn broken = {});
    // Writes everything sent so far, then closes the store.
    ~StoreWorker();
    StoreWorker(const StoreWorker&) = delete;
    StoreWorker& operator=(const StoreWorker&) = delete;

    // Opens the store at path (see HistoryDb::open); `read`: restore its lists.
    void open(std::string path, std::string upgrade_dump, bool read);
    // Changes sent while no store is open are dropped.
    void send(StoreChange change);
    // Closes the store and deletes its files.
    void remove();
    // Blocks until everything sent has been written (tests, benchmarks).
    void wait_idle();
    // The path of the open store, or "" (worker thread's view; tests).
    bool is_open() const;

private:
    struct job {
        enum class kind { open, change, remove } what = kind::change;
        StoreChange change;
        std::string path, upgrade;
        bool read = true;
    };
    void push(job j);
    void run(std::stop_token stop);
    void write(std::vector<StoreChange>& batch);

    void open_store(const job& j, const std::stop_token& stop);

    opened_fn opened_;
    failed_fn failed_;
    older_fn older_;
    broken_fn broken_;
    HistoryDb db_;
    std::chrono::steady_clock::time_point last_commit_{};

    mutable std::mutex mutex_;
    std::condition_variable_any wake_;
    std::condition_variable idle_;
    std::deque<job> queue_;
    bool running_ = false;
    bool open_ = false;
    std::jthread thread_; // last: starts once everything above exists, stops and joins first
};

} // namespace vell
