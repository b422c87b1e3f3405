#pragma once
// Reads the CLIPBOARD selection over an X connection of its own, on a thread
// of its own: the GUI thread never waits on another program. One deadline
// covers everything read for one contents, and a read can be cancelled from
// any thread.

#include "core/clipboard_snapshot.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace vell {

class PieceSink;

using read_deadline = std::chrono::steady_clock::time_point;

// One X connection and an unmapped window that receives the transfers. Used
// by one thread at a time; cancel() may be called from any thread.
class SelectionReader {
public:
    enum class result {
        ok,
        refused,   // the owner has no such data, or there is no owner
        stuck,     // no answer before the deadline
        too_big,   // passed the sink's limit: dropped without the rest
        cancelled, // cancel() was called
    };

    // Null when no X server can be reached.
    static std::unique_ptr<SelectionReader> connect();
    ~SelectionReader();
    SelectionReader(const SelectionReader&) = delete;
    SelectionReader& operator=(const SelectionReader&) = delete;

    // True when some program owns the selection.
    bool has_owner();
    // The owner's targets, atoms and names side by side, without the ones
    // that name no data.
    result targets(read_deadline deadline, std::vector<uint32_t>& atoms, std::vector<std::string>& names);
    // The bytes of one target, handed to the sink as they come (also in pieces).
    result read(uint32_t target, PieceSink& out, read_deadline deadline);

    // Ends the read under way (and any started before clear_cancel()).
    void cancel();
    void clear_cancel();
    // Questions put to owners so far.
    int requests() const { return requests_.load(); }

private:
    struct impl;
    explicit SelectionReader(std::unique_ptr<impl> d);
    std::unique_ptr<impl> d_;
    std::atomic<int> requests_{0};
};

// The owner's formats and the three text blocks, read within one deadline.
// Blocks past `limit` bytes (TXT: units) are left out; a cancelled read gives
// nullopt, a read past the deadline the outcome timed_out and nothing else.
std::optional<ClipboardSnapshot> read_snapshot(SelectionReader& reader, uint64_t generation, size_t limit,
                                               std::chrono::milliseconds timeout);

// A thread that runs reads one after the other on its own SelectionReader.
class SelectionReaderThread {
public:
    using job = std::function<void(SelectionReader&)>;

    // Null when no X server can be reached.
    static std::unique_ptr<SelectionReaderThread> start();
    ~SelectionReaderThread();

    // Runs the job after those posted before it. With replace, the job under
    // way is cancelled and jobs still waiting are dropped first.
    void post(job j, bool replace);
    // True while a job runs or waits.
    bool busy() const { return busy_.load(); }
    int requests() const { return reader_->requests(); }

private:
    explicit SelectionReaderThread(std::unique_ptr<SelectionReader> reader);
    void run(std::stop_token stop);

    std::unique_ptr<SelectionReader> reader_;
    std::mutex mutex_;
    std::condition_variable_any wake_;
    std::deque<job> jobs_;
    std::atomic<bool> busy_{false};
    std::jthread thread_; // last: starts once everything above exists, stops and joins first
};

} // namespace vell
