#pragma once
// The picker's search: a worker thread that runs the filter over a snapshot
// of the history, newest first, and hands over what it finds in batches.
// A newer search cancels the one under way.

#include "core/entry.h"
#include "core/shared_items.h"
#include "core/text_search.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace vell {

// A match: where it is in the items searched, and the item itself, which
// stays valid while the items searched are held.
struct PickRow {
    size_t pos = 0; // index in the items, oldest first
    const entry* item = nullptr;
    std::u16string excerpt; // empty when the caption shows every hit
};

// What the picker searches in an item: its text.
std::u16string_view searched_text(const entry& e);

// Rows for one item, or nothing when it does not match.
std::optional<PickRow> match_item(const entry& item, size_t pos, const TextQuery& query, std::vector<TextHit>& hits,
                                  const std::atomic<bool>* stop = nullptr);

class PickSearch {
public:
    // Runs on the worker thread: rows newest first, in order across batches;
    // `done` marks the last batch of a search, which may be empty.
    using Deliver = std::function<void(uint64_t search, std::vector<PickRow> rows, bool done)>;

    explicit PickSearch(Deliver deliver);
    ~PickSearch();
    PickSearch(const PickSearch&) = delete;
    PickSearch& operator=(const PickSearch&) = delete;

    // `items` oldest first, as the history holds them. Returns the search's id.
    uint64_t start(SharedItems items, std::u16string_view filter);
    // Stops the search under way; nothing more is delivered for it.
    void cancel();

private:
    struct Request {
        uint64_t id = 0;
        SharedItems items;
        std::u16string filter;
    };
    void run(std::stop_token stop);
    void search(Request& r);

    Deliver deliver_;
    std::mutex mutex_;
    std::condition_variable_any wake_;
    std::optional<Request> pending_;
    uint64_t last_id_ = 0;
    std::atomic<bool> abort_{false};
    std::jthread worker_;
};

} // namespace vell
