#include "store/store_worker.h"

#include "core/logging.h"

#include <pthread.h>

namespace vell {

StoreWorker::StoreWorker(opened_fn opened, failed_fn failed, older_fn older, broken_fn broken)
    : opened_(std::move(opened)), failed_(std::move(failed)), older_(std::move(older)), broken_(std::move(broken)),
      thread_([this](std::stop_token stop) { run(stop); })
{
}

// thread_ writes what is queued, then stops and is joined.
StoreWorker::~StoreWorker() = default;

void StoreWorker::push(job j)
{
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(j));
    }
    wake_.notify_all();
}

void StoreWorker::open(std::string path, std::string upgrade_dump, bool read)
{
    job j{job::kind::open, {}, std::move(path), std::move(upgrade_dump), read};
    push(std::move(j));
}

void StoreWorker::send(StoreChange change)
{
    job j;
    j.change = std::move(change);
    push(std::move(j));
}

void StoreWorker::remove()
{
    push(job{job::kind::remove, {}, {}, {}, false});
}

void StoreWorker::wait_idle()
{
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return !running_ && queue_.empty(); });
}

bool StoreWorker::is_open() const
{
    std::lock_guard lock(mutex_);
    return open_;
}

void StoreWorker::write(std::vector<StoreChange>& batch)
{
    if (batch.empty())
        return;
    std::string reason;
    const bool ok = !db_.is_open() || db_.apply(batch, &reason);
    batch.clear(); // the items go here, off the caller's thread
    last_commit_ = std::chrono::steady_clock::now();
    if (!ok && failed_)
        failed_(reason);
}

// The lists first, newest items first; the quick check of the whole file
// once they are shown. Changes sent meanwhile wait in the queue.
void StoreWorker::open_store(const job& j, const std::stop_token& stop)
{
    const StoreRead how{older_ ? newest_first : 0, true};
    StoreOpenResult r = db_.open(j.path, j.upgrade, j.read, how);
    {
        std::lock_guard guard(mutex_);
        open_ = db_.is_open();
    }
    const size_t older = r.older;
    if (opened_)
        opened_(std::move(r));
    if (older) {
        entry_list items;
        std::string reason;
        const bool read = db_.read_older(items, &reason, [&stop] { return stop.stop_requested(); });
        if (stop.stop_requested())
            return; // quitting: they stay in the store, below what was written meanwhile
        if (!read) {
            qCWarning(lcFiles) << "history store: its older items cannot be read:" << reason.c_str();
            items.clear();
        }
        older_(std::move(items), read);
        if (!read) {
            // The unread items stay in the file set aside, and the user is
            // told; the new store gets the lists the window has.
            std::string why;
            const std::string moved_to = db_.set_aside(reason, &why);
            {
                std::lock_guard guard(mutex_);
                open_ = db_.is_open();
            }
            if (broken_)
                broken_(moved_to, why);
            return;
        }
    }
    std::string moved_to, reason;
    if (db_.check([&stop] { return stop.stop_requested(); }, &moved_to, &reason) == StoreCheck::broken) {
        {
            std::lock_guard guard(mutex_);
            open_ = db_.is_open();
        }
        if (broken_)
            broken_(moved_to, reason);
    }
}

void StoreWorker::run(std::stop_token stop)
{
    pthread_setname_np(pthread_self(), "vell-store"); // for profiles and per-thread figures
    std::unique_lock lock(mutex_);
    std::vector<StoreChange> batch;
    for (;;) {
        wake_.wait(lock, stop, [this] { return !queue_.empty(); });
        if (queue_.empty())
            break; // stopping, and everything is written
        running_ = true;
        if (queue_.front().what == job::kind::change) {
            // Changes that come within the interval join one transaction.
            const auto due = last_commit_ + commit_interval;
            if (!stop.stop_requested() && std::chrono::steady_clock::now() < due)
                wake_.wait_until(lock, stop, due, [] { return false; });
            while (!queue_.empty() && queue_.front().what == job::kind::change) {
                batch.push_back(std::move(queue_.front().change));
                queue_.pop_front();
            }
            lock.unlock();
            write(batch);
        } else {
            job j = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            if (j.what == job::kind::open) {
                open_store(j, stop);
            } else {
                // Only a store this copy had open: another copy's is left alone.
                const std::string path = db_.path();
                db_.close();
                if (!path.empty())
                    HistoryDb::remove_files(path);
                std::lock_guard guard(mutex_);
                open_ = false;
            }
        }
        lock.lock();
        running_ = false;
        if (queue_.empty())
            idle_.notify_all();
    }
    lock.unlock();
    db_.close();
}

} // namespace vell
