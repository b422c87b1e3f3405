#pragma once
// Told of every change of the history, the paste-list and the pinned items, in order, so that a
// copy kept elsewhere (the history store) can follow them.

#include "core/entry.h"
#include "core/shared_items.h"

#include <cstddef>

namespace vell {

// Stored as these numbers: never renumber them.
enum class ListId : int { history = 0, paste = 1, pinned = 2 };

class ListJournal {
public:
    virtual ~ListJournal() = default;
    virtual void appended(ListId list, const entry_ptr& item) = 0;
    // Items first .. first + count - 1 (item 0 is the oldest) are gone.
    virtual void erased(ListId list, size_t first, size_t count) = 0;
    virtual void cleared(ListId list) = 0;
    // Both lists are now these.
    virtual void replaced(const SharedItems& history, const entry_list& paste_list) = 0;
    // The shelf of pinned items is now this (top first).
    virtual void pins_changed(const entry_list& pins) { (void)pins; }
};

} // namespace vell
