#pragma once
// Saves and loads of dump files on a thread of their own, one at a time and
// in the order asked, so the GUI never waits on the disk and a save never
// overlaps another save's rotation of the ".old" file.

#include "core/entry.h"
#include "dump/dump_format.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vell {

class DumpWorker {
public:
    // Called on the worker thread when the job is done.
    // reason: the system's reason when ok is false.
    using saved = std::function<void(bool ok, const std::string& reason)>;
    using loaded = std::function<void(std::optional<DumpLists>)>;

    DumpWorker();
    // Finishes every job already asked for, then stops.
    ~DumpWorker();
    DumpWorker(const DumpWorker&) = delete;
    DumpWorker& operator=(const DumpWorker&) = delete;

    // Writes the snapshot to path with save_dump. A save of the same file
    // that has not started yet takes the newer snapshot instead of being
    // queued twice; both callers then hear the one outcome.
    void save(std::string path, entry_list history, entry_list paste_list, saved done);
    // Reads path whole into new lists (nothing when it is not a complete dump).
    void load(std::string path, loaded done);
    // Lets go of items on the worker, so that freeing big ones costs the
    // caller nothing.
    void release(std::vector<entry_list> lists);

    // True while a job runs or waits.
    bool busy() const;
    // Resumes a paused worker and blocks until no job runs or waits.
    void wait_idle();
    // Jobs asked for while paused wait until resume(); the running one finishes.
    void pause();
    void resume();
    // Jobs that were started (tests: a coalesced save counts once).
    int jobs_started() const;

private:
    struct job {
        enum kind { save, load, release } what;
        std::string path;
        entry_list history, paste_list;
        std::vector<entry_list> garbage;
        std::vector<saved> on_saved;
        loaded on_loaded;
    };
    void run(std::stop_token stop);
    void push(job j);

    mutable std::mutex mutex_;
    std::condition_variable_any wake_;
    std::condition_variable idle_;
    std::deque<job> queue_;
    bool running_ = false;
    bool paused_ = false;
    int started_ = 0;
    std::jthread thread_; // last: starts once everything above exists, stops and joins first
};

} // namespace vell
