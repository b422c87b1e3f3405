#include "core/repeat_index.h"

#include <algorithm>
#include <bit>

namespace vell {

void RepeatIndex::clear()
{
    // Swapped out, not cleared: a long history's memory goes with it.
    std::vector<uint32_t>().swap(slots_);
    count_ = 0;
    base_ = 0;
}

size_t RepeatIndex::slots_for(size_t items)
{
    size_t want = 16;
    while (want / 4 * 3 < items)
        want *= 2;
    return want;
}

size_t RepeatIndex::home(uint32_t hash) const
{
    // Fibonacci hashing: the top bits of the product, so that hashes alike
    // in their low bits still spread.
    const int bits = std::countr_zero(slots_.size());
    return bits == 0 ? 0 : size_t((uint64_t(hash) * 0x9E3779B97F4A7C15ull) >> (64 - bits));
}

void RepeatIndex::refill(const SharedItems& items, size_t slot_count, size_t skip_first, size_t skip_count)
{
    std::vector<uint32_t>(slot_count, 0).swap(slots_);
    base_ = 0;
    count_ = 0;
    size_t k = 0;
    for (const entry_ptr& e : items) {
        if (k < skip_first || k >= skip_first + skip_count)
            insert(e->hash, uint32_t(count_++));
        ++k;
    }
}

void RepeatIndex::insert(uint32_t hash, uint32_t serial)
{
    const size_t mask = slots_.size() - 1;
    size_t i = home(hash);
    while (slots_[i])
        i = (i + 1) & mask;
    slots_[i] = serial + 1;
}

void RepeatIndex::remove(const SharedItems& items, uint32_t hash, uint32_t serial)
{
    const size_t mask = slots_.size() - 1;
    size_t i = home(hash);
    while (slots_[i] && slots_[i] != serial + 1)
        i = (i + 1) & mask;
    if (!slots_[i])
        return;
    // Close the gap: move back each later slot of the run whose home is not
    // cyclically after the gap and up to where the slot is.
    for (size_t j = (i + 1) & mask; slots_[j]; j = (j + 1) & mask) {
        const size_t k = home(hash_of(items, slots_[j] - 1));
        const bool stays = i <= j ? (i < k && k <= j) : (i < k || k <= j);
        if (!stays) {
            slots_[i] = slots_[j];
            i = j;
        }
    }
    slots_[i] = 0;
}

void RepeatIndex::appended(const SharedItems& items)
{
    if (items.empty())
        return;
    if (base_ + count_ >= serial_limit_) {
        // Serials from 0 again; the table's places depend on the hash alone.
        for (uint32_t& s : slots_)
            if (s)
                s -= base_;
        base_ = 0;
    }
    ++count_;
    if (count_ > slots_.size() / 4 * 3)
        refill(items, slots_for(count_ + count_ / 4 + 64));
    else
        insert(items.back()->hash, uint32_t(base_ + count_ - 1));
}

void RepeatIndex::erased(const SharedItems& before, size_t first, size_t count)
{
    const size_t n = std::min(before.size(), count_);
    if (first >= n)
        return;
    count = std::min(count, n - first);
    const size_t left = count_ - count;
    if (count * 4 >= n || (slots_.size() > 16 && left * 8 < slots_.size())) {
        // A large trim or delete: the rest indexed again in one pass (each
        // removal reads the hashes of its run), and what is unused given back.
        refill(before, slots_for(std::max(left * 2, size_t(12))), first, count);
        return;
    }
    for (size_t k = first; k < first + count; ++k)
        remove(before, before[k]->hash, uint32_t(base_ + k));
    count_ = left;
    if (first == 0) {
        base_ += uint32_t(count); // the oldest went: the rest keep their serials
        return;
    }
    const uint32_t after = uint32_t(base_ + first + count) + 1; // the first slot value renumbered
    for (uint32_t& s : slots_)
        if (s >= after)
            s -= uint32_t(count);
}

std::optional<size_t> RepeatIndex::newest(const SharedItems& items, uint32_t hash) const
{
    if (slots_.empty())
        return std::nullopt;
    const size_t mask = slots_.size() - 1;
    std::optional<size_t> best;
    for (size_t i = home(hash); slots_[i]; i = (i + 1) & mask) {
        const size_t at = slots_[i] - 1 - base_;
        if ((!best || at > *best) && items[at]->hash == hash)
            best = at;
    }
    return best;
}

} // namespace vell
