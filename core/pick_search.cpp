/*
 * Runs one search at a time on a worker thread. start() leaves a request in pending_, replacing
 * one not yet taken, and raises abort_ so that the search under way gives up; run() takes the
 * request and search() walks the items from the newest back. mutex_ guards the request and the
 * ids, while abort_ is also read without it, between items and during a match.
 */
#include "core/pick_search.h"

#include <chrono>

#include <sys/resource.h>
#include <unistd.h>

namespace vell {

namespace {
// Rows found after the first wait this long for company, so the list grows
// smoothly without a hand-over per row.
constexpr auto batch_period = std::chrono::milliseconds(16);
} // namespace

std::u16string_view searched_text(const entry& e)
{
    return e.txt_ok ? e.txt() : std::u16string_view();
}

std::optional<PickRow> match_item(const entry& item, size_t pos, const TextQuery& query, std::vector<TextHit>& hits,
                                  const std::atomic<bool>* stop)
{
    // An empty filter matches each item, even one without text, and gives no excerpt.
    if (query.empty())
        return PickRow{pos, &item, {}};
    const std::u16string_view text = searched_text(item);
    if (!query.match(text, hits, stop))
        return std::nullopt;
    PickRow row{pos, &item, {}};
    if (const TextHit* h = hit_beyond_caption(text, hits))
        row.excerpt = excerpt(text, *h);
    return row;
}

// worker_ is declared last, so the mutex, the condition and the flag exist before the thread
// starts using them.
PickSearch::PickSearch(Deliver deliver) : deliver_(std::move(deliver)), worker_([this](std::stop_token st) { run(st); })
{
}

PickSearch::~PickSearch()
{
    abort_ = true;
    worker_.request_stop();
    worker_.join();
}

uint64_t PickSearch::start(SharedItems items, std::u16string_view filter)
{
    Request r{0, std::move(items), std::u16string(filter)};
    std::lock_guard lock(mutex_);
    r.id = ++last_id_;
    pending_ = std::move(r);
    // Raised under the lock that run() holds when it lowers the flag, so the flag cannot be
    // cleared between storing this request and stopping the older search.
    abort_ = true;
    wake_.notify_one();
    return last_id_;
}

void PickSearch::cancel()
{
    std::lock_guard lock(mutex_);
    ++last_id_;
    pending_.reset();
    abort_ = true;
}

void PickSearch::run(std::stop_token stop)
{
    // Below the GUI thread, so typing wins the processor over a long search.
    // On Linux a nice value set this way applies to the calling thread only.
    setpriority(PRIO_PROCESS, pid_t(gettid()), 10);
    while (true) {
        Request r;
        {
            std::unique_lock lock(mutex_);
            if (!wake_.wait(lock, stop, [this] { return pending_.has_value(); }))
                return;
            // Moved out so that the search runs without the lock, and start() and cancel() need
            // not wait for it.
            r = std::move(*pending_);
            pending_.reset();
            abort_ = false;
        }
        search(r);
    }
}

void PickSearch::search(Request& r)
{
    using clock = std::chrono::steady_clock;
    const TextQuery query(r.filter);
    std::vector<PickRow> batch;
    std::vector<TextHit> hits;
    bool sent_any = false;
    auto last_sent = clock::now();
    size_t pos = r.items.size();
    bool aborted = false;
    r.items.newest_first([&](const entry_ptr& item) {
        // Lowered before any test, so null items keep their place in the count: of five items the
        // newest is 4.
        --pos;
        if (abort_.load(std::memory_order_relaxed)) {
            aborted = true;
            return false;
        }
        if (!item)
            return true;
        if (auto row = match_item(*item, pos, query, hits, &abort_))
            batch.push_back(std::move(*row));
        // The first row goes out at once. Later ones wait for the period, which is looked at only
        // after an item has been tried.
        if (!batch.empty() && (!sent_any || clock::now() - last_sent >= batch_period)) {
            deliver_(r.id, std::move(batch), false);
            // A moved-from vector has no promised contents; clearing makes it empty for the next
            // batch.
            batch.clear();
            sent_any = true;
            last_sent = clock::now();
        }
        return true;
    });
    // A finished search sends its last batch even when empty, since that carries the done mark; an
    // aborted one sends none.
    if (!aborted && !abort_.load())
        deliver_(r.id, std::move(batch), true);
}

} // namespace vell
