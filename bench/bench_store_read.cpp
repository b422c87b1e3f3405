// The store's thread at start with a big stored history: HistoryDb::open
// reading both lists, then the chunks and the repeat index the keeper makes
// of them, each timed. The store is filled first when missing, with N items
// of 400 UTF-16 units each, all different (as bench_million makes them).
// Each step's processor time per thread is printed beside its wall time.
// Usage: bench_store_read DIR [N] [older]   (default 1,000,000; DIR is kept for the next run;
// "older": stop after the older items' read, their chunks and index)
#include "bench_items.h"
#include "thread_cpu.h"
#include "core/repeat_index.h"
#include "core/shared_items.h"
#include "store/history_db.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

using namespace vell;

namespace {

double ms_since(std::chrono::steady_clock::time_point t)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

void read_as_the_worker(const std::string& path, bool older_only);

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_store_read DIR [N]\n");
        return 2;
    }
    const std::string path = std::string(argv[1]) + "/" + std::string(store_file_name);
    const int n = argc > 2 ? std::atoi(argv[2]) : 1000000;
    auto t = std::chrono::steady_clock::now();
    // Not opened when it exists: that open would run the quick check.
    if (!std::filesystem::exists(path)) {
        HistoryDb db;
        if (db.open(path, {}, false).outcome == StoreOpen::created) {
            StoreChange all{StoreChange::Kind::replace};
            std::u16string text(400, u'x');
            for (int i = 0; i < n; ++i) {
                const std::string digits = std::to_string(i) + " ";
                const std::u16string label(digits.begin(), digits.end());
                std::copy(label.begin(), label.end(), text.begin());
                all.history.push_back(bench::make_item(text));
            }
            std::string why;
            if (!db.apply({all}, &why)) {
                std::fprintf(stderr, "bench_store_read: %s: %s\n", path.c_str(), why.c_str());
                return 1;
            }
            std::printf("%d items written in %.0f ms\n", n, ms_since(t));
        }
    }
    // As the store's worker reads it, on a thread of its own (whose heap is
    // not the main thread's, which grows differently): the newest items, the
    // older ones, then the quick check.
    const bool older_only = argc > 3 && std::string(argv[3]) == "older";
    std::thread([&] { read_as_the_worker(path, older_only); }).join();
    return 0;
}

namespace {

void read_as_the_worker(const std::string& path, bool older_only)
{
    auto t = std::chrono::steady_clock::now();
    HistoryDb db;
    StoreOpenResult r = db.open(path, {}, true, StoreRead{4096, true});
    const double newest_ms = ms_since(t);
    t = std::chrono::steady_clock::now();
    entry_list older;
    std::string why;
    bench::ThreadCpu older_cpu;
    if (!db.read_older(older, &why))
        std::printf("the older items were not read: %s\n", why.c_str());
    const std::string older_threads = older_cpu.since();
    const double older_ms = ms_since(t);
    t = std::chrono::steady_clock::now();
    SharedItems history(std::move(older));
    const double chunks_ms = ms_since(t);
    t = std::chrono::steady_clock::now();
    RepeatIndex index;
    index.rebuild(history);
    const double index_ms = ms_since(t);
    if (older_only) {
        std::printf("%zu + %zu items: open and the newest read %.0f ms, the older read %.0f ms (processor: %s), "
                    "their chunks %.0f ms, index %.0f ms\n",
                    r.lists.history.size(), history.size(), newest_ms, older_ms, older_threads.c_str(), chunks_ms,
                    index_ms);
        return;
    }
    t = std::chrono::steady_clock::now();
    std::string moved_to;
    const bool ok = db.check([] { return false; }, &moved_to, &why) == StoreCheck::ok;
    const double check_ms = ms_since(t);
    std::printf("%zu + %zu items: open and the newest read %.0f ms, the older read %.0f ms (processor: %s), their "
                "chunks %.0f ms, index %.0f ms; then the quick check %.0f ms (%s)\n",
                r.lists.history.size(), history.size(), newest_ms, older_ms, older_threads.c_str(), chunks_ms, index_ms,
                check_ms, ok ? "ok" : "broken");
    db.close();
    // All at once with the check first, as an open did before.
    t = std::chrono::steady_clock::now();
    r = db.open(path, {}, true);
    std::printf("%zu items read whole after the quick check: %.0f ms\n", r.lists.history.size(), ms_since(t));
}

} // namespace
