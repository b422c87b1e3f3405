#pragma once
// A list of items held in chunks that copies share: a copy costs a pointer a
// chunk, not a reference an item, so a snapshot of a million items for the
// picker or its search is taken at once. Changing a list copies only the
// chunks that another copy still shares, so a snapshot never sees a change.
// A copy may be read on another thread while the original changes.

#include "core/entry.h"

#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <vector>

namespace vell {

class SharedItems {
public:
    SharedItems() = default;
    SharedItems(const entry_list& items); // NOLINT: a plain list is one
    SharedItems(entry_list&& items);      // NOLINT: moved, not counted again
    SharedItems(std::initializer_list<entry_ptr> items) : SharedItems(entry_list(items)) {}

    size_t size() const { return ends_.empty() ? 0 : ends_.back(); }
    bool empty() const { return ends_.empty(); }
    const entry_ptr& operator[](size_t i) const;
    const entry_ptr& front() const { return chunks_.front()->front(); }
    const entry_ptr& back() const { return chunks_.back()->back(); }

    // Oldest to newest, a chunk at a time.
    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = entry_ptr;
        using difference_type = std::ptrdiff_t;
        using pointer = const entry_ptr*;
        using reference = const entry_ptr&;
        const_iterator() = default;
        reference operator*() const { return (*(*chunks_)[chunk_])[at_]; }
        pointer operator->() const { return &**this; }
        const_iterator& operator++()
        {
            if (++at_ == (*chunks_)[chunk_]->size()) {
                ++chunk_;
                at_ = 0;
            }
            return *this;
        }
        const_iterator operator++(int)
        {
            const_iterator was = *this;
            ++*this;
            return was;
        }
        bool operator==(const const_iterator& o) const { return chunk_ == o.chunk_ && at_ == o.at_; }

    private:
        friend class SharedItems;
        const_iterator(const std::vector<std::shared_ptr<entry_list>>* chunks, size_t chunk)
            : chunks_(chunks), chunk_(chunk)
        {
        }
        const std::vector<std::shared_ptr<entry_list>>* chunks_ = nullptr;
        size_t chunk_ = 0, at_ = 0;
    };
    const_iterator begin() const { return {&chunks_, 0}; }
    const_iterator end() const { return {&chunks_, chunks_.size()}; }
    // The position of item, searched from the newest; -1 when it is not here.
    std::ptrdiff_t find(const entry_ptr& item) const;
    // A plain copy (a dump's writer takes one).
    entry_list to_list() const;
    // The items moved out where no other copy shares their chunk; the list is then empty.
    entry_list take_all();
    // The items of other, oldest first, added after these.
    void append(const SharedItems& other);

    void push_back(entry_ptr item);
    // Items first .. first + count - 1 go.
    void erase(size_t first, size_t count);
    void clear();

    // Calls f(item) for every item from the newest to the oldest while f returns true.
    template <typename F>
    void newest_first(F&& f) const
    {
        for (auto c = chunks_.rbegin(); c != chunks_.rend(); ++c)
            for (auto it = (*c)->rbegin(); it != (*c)->rend(); ++it)
                if (!f(*it))
                    return;
    }

private:
    using Chunk = entry_list;
    // The chunk at i, copied first when another list shares it.
    Chunk& own(size_t i);
    void recount();

    std::vector<std::shared_ptr<Chunk>> chunks_; // never an empty one
    std::vector<size_t> ends_;                   // items up to the end of each chunk
};

} // namespace vell
