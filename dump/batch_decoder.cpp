#include "dump/batch_decoder.h"

#include <algorithm>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

namespace vell {

BatchDecoder::~BatchDecoder()
{
    helper_.request_stop(); // the helper leaves what waits; helper_ then joins it
}

bool BatchDecoder::decode(size_t at, const Batch& batch, EntryScratch& scratch)
{
    entry_list items;
    outcome state = outcome::decoded;
    std::exception_ptr error;
    try {
        items.reserve(batch.items());
        size_t begin = 0;
        for (const size_t end : batch.ends_) {
            MemorySource source(std::string_view(batch.bytes_).substr(begin, end - begin));
            entry item;
            if (!read_entry(source, item, scratch)) {
                state = outcome::damaged;
                break;
            }
            items.push_back(make_item(std::move(item)));
            begin = end;
        }
    } catch (...) {
        state = outcome::threw;
        error = std::current_exception();
    }
    if (state != outcome::decoded)
        items.clear(); // here, not under the lock
    std::lock_guard lock(mutex_);
    result& r = results_[at];
    r.state = state;
    r.items = std::move(items);
    r.error = error;
    if (state != outcome::decoded)
        failed_at_ = std::min(failed_at_, at);
    ++finished_;
    wake_.notify_all();
    return state == outcome::decoded;
}

void BatchDecoder::run(std::stop_token stop)
{
    pthread_setname_np(pthread_self(), "vell-decode");
    // A core the window and the reading thread leave idle is what it is for:
    // on a busy machine the reading thread decodes more itself instead.
    setpriority(PRIO_PROCESS, id_t(gettid()), 10);
    EntryScratch scratch;
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, stop, [this] { return !queue_.empty(); });
        if (stop.stop_requested())
            return;
        auto [at, batch] = std::move(queue_.front());
        queue_.pop_front();
        if (at > failed_at_) {
            ++finished_; // after a failure: not needed
            wake_.notify_all();
            continue;
        }
        lock.unlock();
        decode(at, batch, scratch);
        batch.clear();
        lock.lock();
        if (spares_.size() < 2)
            spares_.push_back(std::move(batch));
    }
}

BatchDecoder::Batch BatchDecoder::spare()
{
    if (spares_.empty())
        return {};
    Batch b = std::move(spares_.back());
    spares_.pop_back();
    return b;
}

bool BatchDecoder::give(Batch& batch)
{
    if (!batch.items())
        return true;
    std::unique_lock lock(mutex_);
    if (failed_at_ != SIZE_MAX) {
        batch.clear();
        return false;
    }
    const size_t at = given_++;
    results_.emplace_back();
    if (queue_.empty()) {
        // The helper takes it, and this thread reads on.
        queue_.emplace_back(at, std::move(batch));
        batch = spare();
        if (!helper_.joinable())
            helper_ = std::jthread([this](std::stop_token stop) { run(stop); });
        wake_.notify_all();
        return true;
    }
    // The helper is behind: this thread decodes this one.
    lock.unlock();
    const bool ok = decode(at, batch, scratch_);
    batch.clear();
    return ok;
}

bool BatchDecoder::finish(Batch& last, entry_list& out)
{
    out.clear();
    std::unique_lock lock(mutex_);
    if (last.items() && failed_at_ == SIZE_MAX) {
        // This thread would only wait: it decodes the last one.
        const size_t at = given_++;
        results_.emplace_back();
        lock.unlock();
        decode(at, last, scratch_);
        lock.lock();
    }
    last.clear();
    wake_.wait(lock, [this] { return finished_ == given_; });
    // The first failure in order is the read's, as on one thread.
    size_t total = 0;
    for (result& r : results_) {
        if (r.state == outcome::threw)
            std::rethrow_exception(r.error);
        if (r.state != outcome::decoded)
            return false;
        total += r.items.size();
    }
    out.reserve(total);
    for (result& r : results_) {
        out.insert(out.end(), std::make_move_iterator(r.items.begin()), std::make_move_iterator(r.items.end()));
        r.items = {};
    }
    return true;
}

} // namespace vell

namespace vell {

namespace {

// A list's items, their bytes copied here and decoded on two threads.
bool read_list_batched(DumpSource& in, entry_list& list)
{
    int32_t count;
    if (!read_list_count(in, count))
        return false;
    BatchDecoder decoder;
    BatchDecoder::Batch batch;
    for (int32_t i = 0; i < count; ++i) {
        if (!copy_entry(in, batch.bytes())) {
            // Cut short here; an earlier item may have failed first.
            batch.clear();
            decoder.finish(batch, list);
            list.clear();
            return false;
        }
        batch.end_item();
        if (batch.full() && !decoder.give(batch))
            break;
    }
    return decoder.finish(batch, list);
}

} // namespace

std::optional<DumpLists> read_dump_batched(DumpSource& in)
{
    if (!read_dump_header(in))
        return std::nullopt;
    DumpLists lists;
    if (!read_list_batched(in, lists.history) || !read_list_batched(in, lists.paste_list))
        return std::nullopt;
    return lists;
}

} // namespace vell
