#pragma once
// Where the newest item with a given hash sits in the history, found without
// a scan, so that a capture costs the same at any history length. Kept in
// step by the engine with every change of the history.

#include "core/entry.h"
#include "core/shared_items.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace vell {

class RepeatIndex {
public:
    // Serials start again from 0 before they would pass serial_limit (tests
    // set it low to reach that).
    explicit RepeatIndex(uint32_t serial_limit = UINT32_MAX - 1) : serial_limit_(serial_limit) {}

    // The history is now items (a list of entry_ptr, oldest first); with
    // room for `more` to come without a rehash of them all.
    template <typename List>
    void rebuild(const List& items, size_t more = 0)
    {
        clear();
        // Room for the captures to come: at a million items, the first
        // capture after an import or a restore grew the serials (8 MB copied
        // into new pages) on the GUI thread, and a later one rehashed the table.
        const size_t room = items.size() + more + (items.size() + more) / 4 + 64;
        serials_.reserve(room);
        reserve_slots(room);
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
    // An item's hash and serial in an open-addressed table (linear probing):
    // eight bytes a slot instead of a node each. serial_plus_one 0 is free.
    struct slot {
        uint32_t hash = 0;
        uint32_t serial_plus_one = 0;
    };
    size_t home(uint32_t hash) const;
    void reserve_slots(size_t items);
    void rehash(size_t slot_count);
    void insert(uint32_t hash, uint32_t serial);
    void remove(uint32_t hash, uint32_t serial);
    void renumber();

    // A serial per item, rising from the oldest to the newest: a position is
    // where an item's serial sits, which no erasure elsewhere invalidates.
    std::vector<uint32_t> serials_;
    std::vector<slot> slots_; // a power of two long, at most three quarters used
    size_t used_ = 0;
    uint32_t next_ = 0;
    uint32_t serial_limit_;
};

} // namespace vell
