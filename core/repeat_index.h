#pragma once
// Where the newest item with a given hash sits in the history, found without
// a scan, so that a capture costs the same at any history length. Kept in
// step by the engine with every change of the history; the history itself is
// handed in where a hash has to be read, so the table holds serials alone.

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

    // The history is now items (oldest first); with room for `more` to come
    // without a rehash of them all.
    template <typename List>
    void rebuild(const List& items, size_t more = 0)
    {
        clear();
        // Room for the captures to come: at a million items, the first
        // capture after an import or a restore grew the serials (8 MB copied
        // into new pages) on the GUI thread, and a later one rehashed the table.
        const size_t room = items.size() + more + (items.size() + more) / 4 + 64;
        serials_.reserve(room);
        slots_.assign(slots_for(room), 0);
        for (const entry_ptr& e : items) {
            serials_.push_back(next_);
            insert(e->hash, next_++);
        }
    }
    void clear();
    // items (the history as it is now) got its newest item at the end.
    void appended(const SharedItems& items);
    // Items first .. first + count - 1 of before (the history as it was) go.
    void erased(const SharedItems& before, size_t first, size_t count);
    // The position in items (the history) of the newest item with hash, if any.
    std::optional<size_t> newest(const SharedItems& items, uint32_t hash) const;
    size_t size() const { return serials_.size(); }

private:
    // A slot holds an item's serial plus one (0 is free) in an open-addressed
    // table (linear probing) placed by the item's hash: four bytes a slot.
    // The hash is read from the item when a probe needs it: a capture reads
    // a handful, and the table is half the size it was with the hash in it.
    static size_t slots_for(size_t items);
    size_t home(uint32_t hash) const;
    size_t position(uint32_t serial) const;
    uint32_t hash_of(const SharedItems& items, uint32_t serial) const;
    // The table made anew, slot_count long, from items without the ones from
    // skip_first to skip_first + skip_count - 1 (whose serials still count).
    void refill(const SharedItems& items, size_t slot_count, size_t skip_first = 0, size_t skip_count = 0);
    void insert(uint32_t hash, uint32_t serial);
    void remove(const SharedItems& items, uint32_t hash, uint32_t serial);

    // A serial per item, rising from the oldest to the newest: a position is
    // where an item's serial sits, which no erasure elsewhere invalidates.
    std::vector<uint32_t> serials_;
    std::vector<uint32_t> slots_; // a power of two long, at most three quarters used
    size_t used_ = 0;
    uint32_t next_ = 0;
    uint32_t serial_limit_;
};

} // namespace vell
