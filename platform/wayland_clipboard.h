#pragma once
// The Wayland clipboard as a SnapshotClipboard, through data-control on a
// compositor connection and a thread of its own (WaylandSelection): every new
// selection is read there into a snapshot, and this program's writes are
// served from memory there. The windows need not run on Wayland for this.

#include "platform/snapshot_clipboard.h"

#include <QTimer>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>

namespace vell {

class OwnerExitWatch;
class WaylandSelection;

class WaylandClipboard : public SnapshotClipboard {
    Q_OBJECT
public:
    // Connects to the compositor of WAYLAND_DISPLAY; a lost connection is
    // made again, with growing pauses.
    explicit WaylandClipboard(QObject* parent = nullptr);
    ~WaylandClipboard() override;

    void set_size_limit(int64_t bytes) override;
    // The whole read of one contents ends after this long.
    void set_timeout(std::chrono::milliseconds timeout);
    // True while the compositor connection is up.
    bool connected() const { return connected_; }

    // How long an X11 owner's exit must go without a word from the
    // compositor, or a new X11 owner, before it counts as the clipboard
    // emptied (see on_x11_owner_left).
    static constexpr std::chrono::milliseconds x11_exit_settle{300};

signals:
    void connection_changed(bool connected);

protected:
    void start_read(uint64_t generation) override;
    void write(std::vector<OfferedFormat> formats) override;

private:
    void on_selection(uint64_t serial, bool owner_gone);
    void on_read(uint64_t serial, ClipboardSnapshot snapshot);
    void watch_x11_owner_exits();
    void on_x11_owner_left();

    size_t limit_ = size_t(16) << 20;
    std::chrono::milliseconds timeout_{2000};
    bool connected_ = false;

    uint64_t serial_ = 0;                 // the newest selection the thread reported
    uint64_t asked_ = 0;                  // the newest selection start_read was called for
    std::map<uint64_t, uint64_t> wanted_; // generations by serial, for reads under way

    // With the windows on XWayland: X11 owners that exit, which some
    // compositors (KWin 5.27) do not pass on to data-control.
    std::unique_ptr<OwnerExitWatch> x11_exits_;
    QTimer x11_settle_;
    std::chrono::steady_clock::time_point last_selection_{}; // of the newest compositor event
    bool x11_owner_left_ = false;                            // serial_'s offer is stale: its X11 owner is gone

    std::unique_ptr<WaylandSelection> selection_; // last: its thread calls into the members above
};

} // namespace vell
