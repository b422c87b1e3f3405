#pragma once
// A list of items held in chunks that copies share: a copy costs a pointer a
// chunk, not a reference an item, so a snapshot of a million items for the
// picker or its search is taken at once. Changing a list copies only the
// chunks that another copy still shares, so a snapshot never sees a change.
// A copy may be read on another thread while the original changes.

#include "core/entry.h"

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <vector>

namespace vell {

class SharedItems {
public:
    SharedItems() = default;
    SharedItems(const entry_list& items); // NOLINT: a plain list is one
    SharedItems(std::initializer_list<entry_ptr> items) : SharedItems(entry_list(items)) {}

    size_t size() const { return ends_.empty() ? 0 : ends_.back(); }
    bool empty() const { return ends_.empty(); }
    const entry_ptr& operator[](size_t i) const;
    const entry_ptr& back() const { return chunks_.back()->back(); }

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
