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
        // capture after an import or a restore rehashed the table on the GUI
        // thread.
        const size_t room = items.size() + more + (items.size() + more) / 4 + 64;
        slots_.assign(slots_for(room), 0);
        for (const entry_ptr& e : items)
            insert(e->hash, uint32_t(count_++));
    }
    void clear();
    // items (the history as it is now) got its newest item at the end.
    void appended(const SharedItems& items);
    // Items first .. first + count - 1 of before (the history as it was) go.
    void erased(const SharedItems& before, size_t first, size_t count);
    // The position in items (the history) of the newest item with hash, if any.
    std::optional<size_t> newest(const SharedItems& items, uint32_t hash) const;
    size_t size() const { return count_; }

private:
    // A slot holds an item's serial plus one (0 is free) in an open-addressed
    // table (linear probing) placed by the item's hash: four bytes an item's
    // slot. Serials follow positions: the item at position p has serial
    // base_ + p, so a trim of the oldest moves base_ and only an erasure
    // further in renumbers the slots after it. The hash is read from the item
    // when a probe needs it: a capture reads a handful, and the table is half
    // the size it was with the hash and a serial list beside it.
    static size_t slots_for(size_t items);
    size_t home(uint32_t hash) const;
    uint32_t hash_of(const SharedItems& items, uint32_t serial) const { return items[serial - base_]->hash; }
    // The table made anew, slot_count long, from items without the ones from
    // skip_first to skip_first + skip_count - 1; serials from 0 again.
    void refill(const SharedItems& items, size_t slot_count, size_t skip_first = 0, size_t skip_count = 0);
    void insert(uint32_t hash, uint32_t serial);
    void remove(const SharedItems& items, uint32_t hash, uint32_t serial);

    std::vector<uint32_t> slots_; // a power of two long, at most three quarters used
    size_t count_ = 0;            // the items indexed
    uint32_t base_ = 0;           // the oldest item's serial
    uint32_t serial_limit_;
};

} // namespace vell
