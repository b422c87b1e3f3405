#include "dump/dump_worker.h"

#include "dump/save_dump.h"
#include "core/logging.h"

#include <algorithm>
#include <new>
#include <pthread.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace vell {

namespace {

// Items freed here leave free pages scattered through the heaps, which
// glibc keeps resident until asked to hand them back.
void give_back_free_pages()
{
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

} // namespace

DumpWorker::DumpWorker() : thread_([this](std::stop_token stop) { run(stop); }) {}

DumpWorker::~DumpWorker()
{
    // thread_ then finishes every job asked for, stops and is joined.
    std::lock_guard lock(mutex_);
    paused_ = false; // nothing asked for may be lost
}

void DumpWorker::push(job j)
{
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(j));
    }
    wake_.notify_all();
}

void DumpWorker::save(std::string path, entry_list history, entry_list paste_list, saved done)
{
    {
        std::lock_guard lock(mutex_);
        // A waiting save of the same file, with no load behind it that
        // might read the file, takes the newer snapshot.
        for (auto it = queue_.rbegin(); it != queue_.rend() && it->what != job::load; ++it) {
            if (it->what == job::save && it->path == path) {
                std::vector<entry_list> older{std::move(it->history), std::move(it->paste_list)};
                it->history = std::move(history);
                it->paste_list = std::move(paste_list);
                if (done)
                    it->on_saved.push_back(std::move(done));
                queue_.push_back({job::release, {}, {}, {}, std::move(older), {}, {}});
                return;
            }
        }
    }
    job j{job::save, std::move(path), std::move(history), std::move(paste_list), {}, {}, {}};
    if (done)
        j.on_saved.push_back(std::move(done));
    push(std::move(j));
}

void DumpWorker::load(std::string path, loaded done)
{
    push({job::load, std::move(path), {}, {}, {}, {}, std::move(done)});
}

void DumpWorker::release(std::vector<entry_list> lists)
{
    push({job::release, {}, {}, {}, std::move(lists), {}, {}});
}

bool DumpWorker::busy() const
{
    std::lock_guard lock(mutex_);
    return running_ || !queue_.empty();
}

void DumpWorker::wait_idle()
{
    std::unique_lock lock(mutex_);
    paused_ = false;
    wake_.notify_all();
    idle_.wait(lock, [this] { return !running_ && queue_.empty(); });
}

void DumpWorker::pause()
{
    std::lock_guard lock(mutex_);
    paused_ = true;
}

void DumpWorker::resume()
{
    {
        std::lock_guard lock(mutex_);
        paused_ = false;
    }
    wake_.notify_all();
}

int DumpWorker::jobs_started() const
{
    std::lock_guard lock(mutex_);
    return started_;
}

void DumpWorker::run(std::stop_token stop)
{
    pthread_setname_np(pthread_self(), "vell-dump"); // for profiles and per-thread figures
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, stop, [this] { return !queue_.empty() && !paused_; });
        if (queue_.empty())
            return; // stopping, and nothing left to do
        job j = std::move(queue_.front());
        queue_.pop_front();
        running_ = true;
        if (j.what != job::release)
            ++started_;
        lock.unlock();

        switch (j.what) {
        case job::save: {
            std::string reason;
            bool ok = save_dump(j.path, j.history, j.paste_list, {}, &reason);
            j.history.clear(); // the snapshot goes before anyone hears the outcome
            j.paste_list.clear();
            for (auto& done : j.on_saved)
                done(ok, reason);
            break;
        }
        case job::load: {
            std::optional<DumpLists> lists;
            try {
                lists = load_dump(j.path);
            } catch (const std::bad_alloc&) {
                // Too big to hold: refused as a bad file is, the lists kept.
                qCWarning(lcFiles) << "not enough memory to read a dump";
            }
            bool failed = !lists;
            if (j.on_loaded)
                j.on_loaded(std::move(lists));
            if (failed)
                give_back_free_pages(); // what was read of a bad file
            break;
        }
        case job::release:
            j.garbage.clear();
            give_back_free_pages();
            break;
        }
        j = {};

        lock.lock();
        running_ = false;
        if (queue_.empty())
            idle_.notify_all();
    }
}

} // namespace vell
