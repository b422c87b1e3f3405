#include "core/repeat_index.h"

#include <algorithm>

namespace vell {

void RepeatIndex::clear()
{
    // Swapped out, not cleared: a long history's memory goes with it.
    std::vector<uint64_t>().swap(serials_);
    std::unordered_multimap<uint32_t, uint64_t>().swap(by_hash_);
}

void RepeatIndex::appended(uint32_t hash)
{
    serials_.push_back(next_);
    by_hash_.emplace(hash, next_);
    ++next_;
}

void RepeatIndex::erased(const SharedItems& before, size_t first, size_t count)
{
    const size_t n = std::min(before.size(), serials_.size());
    if (first >= n)
        return;
    count = std::min(count, n - first);
    for (size_t k = first; k < first + count; ++k) {
        auto [lo, hi] = by_hash_.equal_range(before[k]->hash);
        for (auto it = lo; it != hi; ++it)
            if (it->second == serials_[k]) {
                by_hash_.erase(it);
                break;
            }
    }
    const auto at = serials_.begin() + std::ptrdiff_t(first);
    serials_.erase(at, at + std::ptrdiff_t(count));
}

std::optional<size_t> RepeatIndex::newest(uint32_t hash) const
{
    auto [lo, hi] = by_hash_.equal_range(hash);
    if (lo == hi)
        return std::nullopt;
    uint64_t serial = lo->second;
    for (auto it = std::next(lo); it != hi; ++it)
        serial = std::max(serial, it->second);
    auto pos = std::lower_bound(serials_.begin(), serials_.end(), serial);
    return size_t(pos - serials_.begin());
}

} // namespace vell
