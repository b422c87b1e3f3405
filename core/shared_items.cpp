/*
 * Keeps the list as two parallel vectors: the chunks, and the running item total at the end of
 * each one. Lookups search the totals, while push_back and a partial erase reach a chunk through
 * own(), which first replaces a shared chunk with a private copy. Each change must leave both
 * vectors the same length with no empty chunk, since size(), empty() and iteration rely on it.
 */
#include "core/shared_items.h"

#include <algorithm>
#include <atomic>

namespace vell {

namespace {
// Items a chunk: copying one that a snapshot shares stays well under a millisecond.
constexpr size_t chunk_items = 4096;
} // namespace

SharedItems::SharedItems(const entry_list& items)
{
    for (size_t at = 0; at < items.size(); at += chunk_items) {
        const auto from = items.begin() + std::ptrdiff_t(at);
        const auto to = items.begin() + std::ptrdiff_t(std::min(items.size(), at + chunk_items));
        chunks_.push_back(std::make_shared<Chunk>(from, to));
        // Running totals, not chunk sizes: 10000 items give 4096, 8192, 10000.
        ends_.push_back(size_t(to - items.begin()));
    }
}

SharedItems::SharedItems(entry_list&& items)
{
    for (size_t at = 0; at < items.size(); at += chunk_items) {
        const auto from = std::make_move_iterator(items.begin() + std::ptrdiff_t(at));
        const auto to =
            std::make_move_iterator(items.begin() + std::ptrdiff_t(std::min(items.size(), at + chunk_items)));
        chunks_.push_back(std::make_shared<Chunk>(from, to));
        ends_.push_back(size_t(to.base() - items.begin()));
    }
    entry_list().swap(items); // its buffer too: a million pointers
}

std::ptrdiff_t SharedItems::find(const entry_ptr& item) const
{
    // Counts down from one past the newest, so i is already the index of the item being compared;
    // of duplicates, the newest is found.
    std::ptrdiff_t i = std::ptrdiff_t(size());
    bool found = false;
    newest_first([&](const entry_ptr& e) {
        --i;
        found = e == item;
        return !found;
    });
    return found ? i : -1;
}

entry_list SharedItems::to_list() const
{
    entry_list out;
    out.reserve(size());
    for (const auto& c : chunks_)
        out.insert(out.end(), c->begin(), c->end());
    return out;
}

entry_list SharedItems::take_all()
{
    entry_list out;
    out.reserve(size());
    for (auto& c : chunks_) {
        // A sole owner may gut its chunk; a shared one is copied, because another list still reads
        // it.
        if (c.use_count() == 1) {
            std::atomic_thread_fence(std::memory_order_acquire); // as in own()
            out.insert(out.end(), std::make_move_iterator(c->begin()), std::make_move_iterator(c->end()));
        } else {
            out.insert(out.end(), c->begin(), c->end());
        }
    }
    clear();
    return out;
}

void SharedItems::append(const SharedItems& other)
{
    for (const auto& c : other.chunks_)
        for (const entry_ptr& e : *c)
            push_back(e);
}

const entry_ptr& SharedItems::operator[](size_t i) const
{
    // The first total above i marks the chunk: with totals 4096 and 5000, i = 4096 gives chunk 1,
    // offset 0. i must be below size().
    const size_t c = size_t(std::upper_bound(ends_.begin(), ends_.end(), i) - ends_.begin());
    const size_t start = c ? ends_[c - 1] : 0;
    return (*chunks_[c])[i - start];
}

SharedItems::Chunk& SharedItems::own(size_t i)
{
    std::shared_ptr<Chunk>& c = chunks_[i];
    if (c.use_count() > 1)
        c = std::make_shared<Chunk>(*c);
    else
        std::atomic_thread_fence(std::memory_order_acquire); // the last reader elsewhere has let go
    return *c;
}

void SharedItems::push_back(entry_ptr item)
{
    if (chunks_.empty() || chunks_.back()->size() >= chunk_items) {
        chunks_.push_back(std::make_shared<Chunk>());
        chunks_.back()->reserve(chunk_items);
        // Starts at the old total, as the new chunk is still empty; the increment below then
        // counts the item.
        ends_.push_back(size());
    }
    own(chunks_.size() - 1).push_back(std::move(item));
    ++ends_.back();
}

void SharedItems::erase(size_t first, size_t count)
{
    // Clamped to what exists: of 10 items, first 8 and count 5 leave 2, and first 12 leaves 0. It
    // also keeps first + count from overflowing.
    count = std::min(count, size() - std::min(first, size()));
    if (!count)
        return;
    const size_t last = first + count; // one past
    size_t start = 0;
    for (size_t c = 0; c < chunks_.size(); ++c) {
        const size_t end = ends_[c];
        // Totals stay as they were during the loop. With totals 4096 and 8192, erasing 200 from
        // 4000 cuts 4000 to 4096 from chunk 0 and 0 to 104 from chunk 1.
        if (end > first && start < last) {
            const size_t from = std::max(first, start) - start;
            const size_t to = std::min(last, end) - start;
            if (from == 0 && to == end - start) {
                chunks_[c].reset(); // the whole chunk goes: nothing to copy
            } else {
                Chunk& ch = own(c);
                ch.erase(ch.begin() + std::ptrdiff_t(from), ch.begin() + std::ptrdiff_t(to));
            }
        }
        start = end;
        if (start >= last)
            break;
    }
    // Must precede recount(), which dereferences every chunk left.
    std::erase_if(chunks_, [](const std::shared_ptr<Chunk>& c) { return !c || c->empty(); });
    recount();
}

void SharedItems::clear()
{
    chunks_.clear();
    ends_.clear();
}

void SharedItems::recount()
{
    ends_.resize(chunks_.size());
    size_t n = 0;
    for (size_t c = 0; c < chunks_.size(); ++c)
        ends_[c] = n += chunks_[c]->size();
}

} // namespace vell
