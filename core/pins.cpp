// The shelf of pinned items: kept apart from the history, top first, never
// trimmed; every change goes to the journal as the whole shelf.
#include "core/clip_engine.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

namespace vell {

namespace {

size_t blocks_key(const entry& e)
{
    auto h = [](const block& b) { return std::hash<std::string_view>{}(std::string_view(b.data(), b.size())); };
    return h(e.txt_mem) ^ (h(e.htm_mem) * 31) ^ (h(e.rtf_mem) * 131);
}

} // namespace

void ClipEngine::pins_changed()
{
    if (journal_)
        journal_->pins_changed(pins_);
}

bool ClipEngine::put_pin_on_top(const entry_ptr& item)
{
    if (!item)
        return false;
    auto same = std::find_if(pins_.begin(), pins_.end(), [&](const entry_ptr& p) { return same_blocks(*p, *item); });
    if (same != pins_.end() && same == pins_.begin())
        return false; // already on top
    // A copy of its own: a pin is never the history's item, so the two can be told apart.
    entry_ptr keep = same == pins_.end() ? make_item(*item) : *same;
    if (same != pins_.end())
        pins_.erase(same);
    pins_.insert(pins_.begin(), std::move(keep));
    return true;
}

void ClipEngine::pin(const entry_ptr& item)
{
    if (put_pin_on_top(item))
        pins_changed();
}

void ClipEngine::add_pins(const entry_list& items)
{
    if (items.empty())
        return;
    // As pinning each in turn, without a scan of the shelf per item (a dump
    // may hold a million): the last item on top, each contents once, at its
    // highest place.
    entry_list all;
    all.reserve(items.size() + pins_.size());
    for (auto it = items.rbegin(); it != items.rend(); ++it)
        if (*it)
            all.push_back(*it);
    all.insert(all.end(), pins_.begin(), pins_.end());
    const size_t added = all.size() - pins_.size();
    std::unordered_multimap<size_t, const entry*> seen;
    entry_list kept;
    kept.reserve(all.size());
    for (size_t i = 0; i < all.size(); ++i) {
        entry_ptr& e = all[i];
        const size_t key = blocks_key(*e);
        auto [from, to] = seen.equal_range(key);
        if (std::any_of(from, to, [&](const auto& s) { return same_blocks(*s.second, *e); }))
            continue;
        seen.emplace(key, e.get());
        kept.push_back(i >= added ? std::move(e) : make_item(*e));
    }
    pins_ = std::move(kept);
    pins_changed();
}

bool ClipEngine::unpin(size_t i)
{
    if (i >= pins_.size())
        return false;
    pins_.erase(pins_.begin() + std::ptrdiff_t(i));
    pins_changed();
    return true;
}

bool ClipEngine::move_pin(size_t i, int step)
{
    const std::ptrdiff_t to = std::ptrdiff_t(i) + step;
    if (i >= pins_.size() || to < 0 || to >= std::ptrdiff_t(pins_.size()))
        return false;
    std::swap(pins_[i], pins_[size_t(to)]);
    pins_changed();
    return true;
}

void ClipEngine::merge_restored_pins(entry_list stored)
{
    // Pinned before the store was read: those stay on top.
    entry_list mine = std::move(pins_);
    pins_ = std::move(stored);
    const bool changed = !mine.empty();
    for (auto it = mine.rbegin(); it != mine.rend(); ++it)
        put_pin_on_top(*it);
    if (changed)
        pins_changed();
}

std::optional<size_t> ClipEngine::find_pin(const entry& item) const
{
    for (size_t i = 0; i < pins_.size(); ++i)
        if (same_blocks(*pins_[i], item))
            return i;
    return std::nullopt;
}

} // namespace vell
