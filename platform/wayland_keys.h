#pragma once
// Pressing a key combination in the focused window of a Wayland desktop,
// through the compositor's virtual keyboard (zwp_virtual_keyboard_manager_v1).
// The keymap is the seat's own, so the combination means the same as on the
// user's keyboard whatever the layout. A connection of its own on a thread of
// its own: nothing here waits on the compositor on the GUI thread.

#include "core/key_combo.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

namespace vell {

class WaylandKeys {
public:
    enum class Result {
        sent,
        unavailable, // no compositor, or it offers no virtual keyboard
        no_key,      // a key of the combination is on no layout of the keymap
    };
    using Done = std::function<void(Result)>;

    WaylandKeys();
    ~WaylandKeys();
    WaylandKeys(const WaylandKeys&) = delete;
    WaylandKeys& operator=(const WaylandKeys&) = delete;

    // Presses and releases the combination in one batch, so that no key is
    // left down whatever happens to this program after. `done` runs on the
    // worker thread.
    void press(KeyCombo combo, Done done);

    class Connection;

private:
    void run(std::stop_token stop);

    std::mutex mutex_;
    std::condition_variable_any wake_;
    std::deque<std::pair<KeyCombo, Done>> jobs_;
    std::jthread worker_; // last: starts once everything above exists, stops and joins first
};

} // namespace vell
