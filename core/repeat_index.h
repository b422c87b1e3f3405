#pragma once
// Where the newest item with a given hash sits in the history, found without
// a scan, so that a capture costs the same at any history length. Kept in
// step by the engine with every change of the history.

#include "core/entry.h"
#include "core/shared_items.h"

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

namespace vell {

class RepeatIndex {
public:
    // The history is now items (a list of entry_ptr, oldest first); with
    // room for `more` to come without a rehash of them all.
    template <typename List>
    void rebuild(const List& items, size_t more = 0)
    {
        clear();
        serials_.reserve(items.size() + more);
        by_hash_.reserve(items.size() + more);
        for (const entry_ptr& e : items)
            appended(e->hash);
    }
    void clear();
    // An item with hash went to the end.
    void appended(uint32_t hash);
    // Items first .. first + count - 1 of before (the history as it was) go.
    void erased(const SharedItems& before, size_t first, size_t count);
    // The position of the newest item with hash, if any.
    std::optional<size_t> newest(uint32_t hash) const;
    size_t size() const { return serials_.size(); }

private:
    // A serial per item, rising from the oldest to the newest: a position is
    // where an item's serial sits, which no erasure elsewhere invalidates.
    std::vector<uint64_t> serials_;
    std::unordered_multimap<uint32_t, uint64_t> by_hash_;
    uint64_t next_ = 0;
};

} // namespace vell
