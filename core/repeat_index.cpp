#include "core/repeat_index.h"

#include <algorithm>
#include <bit>

namespace vell {

void RepeatIndex::clear()
{
    // Swapped out, not cleared: a long history's memory goes with it.
    std::vector<uint32_t>().swap(serials_);
    std::vector<slot>().swap(slots_);
    used_ = 0;
    next_ = 0;
}

size_t RepeatIndex::home(uint32_t hash) const
{
    // Fibonacci hashing: the top bits of the product, so that hashes alike
    // in their low bits still spread.
    const int bits = std::countr_zero(slots_.size());
    return bits == 0 ? 0 : size_t((uint64_t(hash) * 0x9E3779B97F4A7C15ull) >> (64 - bits));
}

void RepeatIndex::reserve_slots(size_t items)
{
    size_t want = 16;
    while (want / 4 * 3 < items)
        want *= 2;
    if (want > slots_.size())
        rehash(want);
}

void RepeatIndex::rehash(size_t slot_count)
{
    std::vector<slot> old(slot_count);
    old.swap(slots_);
    used_ = 0;
    for (const slot& s : old)
        if (s.serial_plus_one)
            insert(s.hash, s.serial_plus_one - 1);
}

void RepeatIndex::insert(uint32_t hash, uint32_t serial)
{
    if (used_ + 1 > slots_.size() / 4 * 3)
        reserve_slots(used_ + 1);
    const size_t mask = slots_.size() - 1;
    size_t i = home(hash);
    while (slots_[i].serial_plus_one)
        i = (i + 1) & mask;
    slots_[i] = {hash, serial + 1};
    ++used_;
}

void RepeatIndex::remove(uint32_t hash, uint32_t serial)
{
    if (slots_.empty())
        return;
    const size_t mask = slots_.size() - 1;
    size_t i = home(hash);
    while (slots_[i].serial_plus_one && !(slots_[i].hash == hash && slots_[i].serial_plus_one == serial + 1))
        i = (i + 1) & mask;
    if (!slots_[i].serial_plus_one)
        return;
    // Close the gap: move back each later slot of the run whose home is not
    // cyclically after the gap and up to where the slot is.
    for (size_t j = (i + 1) & mask; slots_[j].serial_plus_one; j = (j + 1) & mask) {
        const size_t k = home(slots_[j].hash);
        const bool stays = i <= j ? (i < k && k <= j) : (i < k || k <= j);
        if (!stays) {
            slots_[i] = slots_[j];
            i = j;
        }
    }
    slots_[i] = {};
    --used_;
}

void RepeatIndex::renumber()
{
    // Serials become positions, in the same order, so the table's places
    // (which depend on the hash alone) stay.
    for (slot& s : slots_)
        if (s.serial_plus_one) {
            const auto at = std::lower_bound(serials_.begin(), serials_.end(), s.serial_plus_one - 1);
            s.serial_plus_one = uint32_t(at - serials_.begin()) + 1;
        }
    for (size_t i = 0; i < serials_.size(); ++i)
        serials_[i] = uint32_t(i);
    next_ = uint32_t(serials_.size());
}

void RepeatIndex::appended(uint32_t hash)
{
    if (next_ >= serial_limit_)
        renumber();
    serials_.push_back(next_);
    insert(hash, next_);
    ++next_;
}

void RepeatIndex::erased(const SharedItems& before, size_t first, size_t count)
{
    const size_t n = std::min(before.size(), serials_.size());
    if (first >= n)
        return;
    count = std::min(count, n - first);
    for (size_t k = first; k < first + count; ++k)
        remove(before[k]->hash, serials_[k]);
    const auto at = serials_.begin() + std::ptrdiff_t(first);
    serials_.erase(at, at + std::ptrdiff_t(count));
    // Give back what a large trim or delete left unused.
    if (slots_.size() > 16 && used_ * 8 < slots_.size()) {
        size_t want = 16;
        while (want / 4 * 3 < used_ * 2)
            want *= 2;
        rehash(want);
    }
}

std::optional<size_t> RepeatIndex::newest(uint32_t hash) const
{
    if (slots_.empty())
        return std::nullopt;
    const size_t mask = slots_.size() - 1;
    uint32_t best = 0; // the newest serial plus one
    for (size_t i = home(hash); slots_[i].serial_plus_one; i = (i + 1) & mask)
        if (slots_[i].hash == hash)
            best = std::max(best, slots_[i].serial_plus_one);
    if (!best)
        return std::nullopt;
    auto pos = std::lower_bound(serials_.begin(), serials_.end(), best - 1);
    return size_t(pos - serials_.begin());
}

} // namespace vell
