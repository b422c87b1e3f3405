#pragma once
// The Wayland selection (the clipboard, not the primary selection) through
// data-control, on a compositor connection and a thread of its own. For each
// new selection the thread reads the listed MIME types and the wanted ones of
// them into a snapshot, and hands it over through a callback that runs on
// the thread. Writes put a source served from memory. A lost
// connection is made again after a growing pause.

#include "core/clipboard_snapshot.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vell {

// The MIME types of a write and their bytes, shared with the transfers that serve them.
using wayland_offering = std::vector<std::pair<std::string, std::shared_ptr<const std::string>>>;

enum class data_control_manager { none, ext, wlr };

class WaylandSelection {
public:
    // Called on the thread. Each selection gets a serial; `changed` comes
    // first, then exactly one `read` for it. A newer selection never cancels
    // a read under way: reads of several selections run side by side and
    // may end in any order (past a bound the oldest gives way, read as
    // outcome::dropped). A compositor that reports no selection at start
    // counts as an empty one. `owner_gone`: the selection is empty after another program's
    // contents (it exited, or some client cleared it; data-control does not
    // tell which).
    struct callbacks {
        std::function<void(uint64_t serial, bool owner_gone)> changed;
        std::function<void(uint64_t serial, ClipboardSnapshot)> read;
        std::function<void(bool)> connected;
    };

    // Which data-control manager the compositor of WAYLAND_DISPLAY offers;
    // none when there is no compositor, it does not answer in time, or it
    // offers none.
    static data_control_manager probe(std::chrono::milliseconds timeout);

    explicit WaylandSelection(callbacks cb);
    ~WaylandSelection();
    WaylandSelection(const WaylandSelection&) = delete;
    WaylandSelection& operator=(const WaylandSelection&) = delete;

    // Blocks past `limit` bytes (TXT: units) are left out; one contents is
    // read within `timeout`. Both apply from the next read on.
    void set_limits(size_t limit, std::chrono::milliseconds timeout);
    // Reads the selection of that serial once more, when it is still the current one.
    void reread(uint64_t serial);
    // Puts the offering on the selection. Replaces a write not yet made.
    void write(wayland_offering offering);

private:
    class Thread;
    std::unique_ptr<Thread> thread_;
};

} // namespace vell
