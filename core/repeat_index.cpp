#include "core/repeat_index.h"

#include <algorithm>
#include <bit>

namespace vell {

void RepeatIndex::clear()
{
    // Swapped out, not cleared: a long history's memory goes with it.
    std::vector<uint32_t>().swap(serials_);
    std::vector<uint32_t>().swap(slots_);
    used_ = 0;
    next_ = 0;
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

size_t RepeatIndex::position(uint32_t serial) const
{
    return size_t(std::lower_bound(serials_.begin(), serials_.end(), serial) - serials_.begin());
}

uint32_t RepeatIndex::hash_of(const SharedItems& items, uint32_t serial) const
{
    return items[position(serial)]->hash;
}

void RepeatIndex::refill(const SharedItems& items, size_t slot_count, size_t skip_first, size_t skip_count)
{
    std::vector<uint32_t>(slot_count, 0).swap(slots_);
    used_ = 0;
    size_t k = 0;
    for (const entry_ptr& e : items) {
        if (k < skip_first || k >= skip_first + skip_count)
            insert(e->hash, serials_[k]);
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
    ++used_;
}

void RepeatIndex::remove(const SharedItems& items, uint32_t hash, uint32_t serial)
{
    if (slots_.empty())
        return;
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
    --used_;
}

void RepeatIndex::appended(const SharedItems& items)
{
    if (items.empty())
        return;
    if (next_ >= serial_limit_) {
        // Serials become positions again; the table is made anew from the
        // history in one pass.
        for (size_t i = 0; i < serials_.size(); ++i)
            serials_[i] = uint32_t(i);
        next_ = uint32_t(serials_.size());
        serials_.push_back(next_++);
        refill(items, slots_for(serials_.size() + serials_.size() / 4 + 64));
        return;
    }
    serials_.push_back(next_);
    if (used_ + 1 > slots_.size() / 4 * 3)
        refill(items, slots_for(serials_.size() + serials_.size() / 4 + 64));
    else
        insert(items.back()->hash, next_);
    ++next_;
}

void RepeatIndex::erased(const SharedItems& before, size_t first, size_t count)
{
    const size_t n = std::min(before.size(), serials_.size());
    if (first >= n)
        return;
    count = std::min(count, n - first);
    const size_t left = serials_.size() - count;
    if (count * 4 >= n || (slots_.size() > 16 && left * 8 < slots_.size())) {
        // A large trim or delete: the rest indexed again in one pass (each
        // removal reads the hashes of its run), and what is unused given back.
        refill(before, slots_for(std::max(left * 2, size_t(12))), first, count);
    } else {
        for (size_t k = first; k < first + count; ++k)
            remove(before, before[k]->hash, serials_[k]);
    }
    const auto at = serials_.begin() + std::ptrdiff_t(first);
    serials_.erase(at, at + std::ptrdiff_t(count));
}

std::optional<size_t> RepeatIndex::newest(const SharedItems& items, uint32_t hash) const
{
    if (slots_.empty())
        return std::nullopt;
    const size_t mask = slots_.size() - 1;
    std::optional<size_t> best;
    for (size_t i = home(hash); slots_[i]; i = (i + 1) & mask) {
        const size_t at = position(slots_[i] - 1);
        if ((!best || at > *best) && items[at]->hash == hash)
            best = at;
    }
    return best;
}

} // namespace vell
