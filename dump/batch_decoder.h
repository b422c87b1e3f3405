#pragma once
// Items decoded from their stored bytes on two threads. The thread that reads
// them (the store's, or the dump worker's) hands their bytes over a batch at a
// time; a helper thread decodes them, and the reading thread decodes a batch
// itself whenever the helper still has one waiting, so that both cores work
// and at most a few batches of bytes are held. At a million items, most of a
// read is the items' memory being allocated and touched for the first time,
// which two cores do twice as fast as one.

#include "core/entry.h"
#include "dump/dump_format.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace vell {

class BatchDecoder {
public:
    // The stored bytes of whole items, one after another.
    class Batch {
    public:
        // Appends one item's bytes.
        void add(std::string_view item)
        {
            bytes_.append(item);
            ends_.push_back(bytes_.size());
        }
        // For bytes appended to bytes() directly: the item ends here.
        void end_item() { ends_.push_back(bytes_.size()); }
        std::string& bytes() { return bytes_; }
        size_t items() const { return ends_.size(); }
        // Big enough to hand over.
        bool full() const { return ends_.size() >= 2048 || bytes_.size() >= (size_t(4) << 20); }
        void clear()
        {
            bytes_.clear();
            ends_.clear();
        }

    private:
        friend class BatchDecoder;
        std::string bytes_;
        std::vector<size_t> ends_;
    };

    BatchDecoder() = default;
    // Drops what was not decoded yet; a decode under way on the helper ends first.
    ~BatchDecoder();
    BatchDecoder(const BatchDecoder&) = delete;
    BatchDecoder& operator=(const BatchDecoder&) = delete;

    // Hands the batch's items over and leaves it empty to be filled again.
    // False once a batch has failed (an item damaged, or its decode threw):
    // nothing more is needed, and finish() tells which.
    bool give(Batch& batch);
    // Decodes the last batch here, waits for the others and puts every item,
    // in the order given, into out. False when an item is damaged (out then
    // empty); throws what a decode threw (std::bad_alloc), as a read on one
    // thread would have at that item.
    bool finish(Batch& last, entry_list& out);

private:
    enum class outcome { waiting, decoded, damaged, threw };
    struct result {
        outcome state = outcome::waiting;
        entry_list items;
        std::exception_ptr error;
    };
    // Decodes batch number at into its result; false when it failed.
    bool decode(size_t at, const Batch& batch, EntryScratch& scratch);
    void run(std::stop_token stop);
    Batch spare();

    EntryScratch scratch_; // the reading thread's

    std::mutex mutex_;
    std::condition_variable_any wake_;
    std::deque<std::pair<size_t, Batch>> queue_; // for the helper
    std::deque<result> results_;                 // a batch each, in the order given
    std::vector<Batch> spares_;                  // decoded batches' memory
    size_t given_ = 0, finished_ = 0;
    size_t failed_at_ = SIZE_MAX; // the first batch in order that failed; those after it are not needed
    std::jthread helper_;         // started with the first batch given; last: stops and joins first
};

// read_dump with the items decoded on two threads: the same lists, or
// nothing where read_dump gives nothing.
std::optional<DumpLists> read_dump_batched(DumpSource& in);

} // namespace vell
