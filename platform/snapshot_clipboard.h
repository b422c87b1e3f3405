#pragma once
// A desktop clipboard served from snapshots: the Clipboard port that the
// clip logic uses (the contents of each change, one call to write), answered
// from the latest ClipboardSnapshot, so the GUI thread never waits on another
// program.
//
// How a back end plugs in:
//  - On every change of the selection (on the GUI thread) it calls
//    contents_changed(), which counts the change and calls start_read(generation).
//  - start_read() reads the new contents on a thread of the back end's own,
//    beside any older read still under way (an older read is never cancelled
//    for a newer change), and ends, for that generation, with exactly one
//    deliver(snapshot) on the GUI thread (a queued call).
//  - Every snapshot read is a copy the user made: snapshots are queued and
//    shown to the poll one after the other, in the order of the changes,
//    each as a change of its own. What is queued or under way is bounded
//    (max_held snapshots, held_bytes()); past that the oldest is dropped,
//    counted and logged.
//  - write() takes the contents this program puts, as MIME types and bytes,
//    and makes this program the owner. The change that follows comes back
//    through contents_changed() like any other.
// A read that timed out is shown as such (nothing of it can be read) and is
// tried once more after retry_delay when nothing newer came; after that only
// a new change reads again.

#include "core/clipboard.h"
#include "platform/clipboard_formats.h"
#include "core/clipboard_snapshot.h"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vell {

class SnapshotClipboard : public QObject, public Clipboard {
    Q_OBJECT
public:
    explicit SnapshotClipboard(QObject* parent = nullptr);
    ~SnapshotClipboard() override;

    // Never refused: writing only takes ownership.
    bool offer(const std::vector<OfferedBlock>& blocks) override;
    // Null while the contents are being read.
    std::shared_ptr<ClipboardSnapshot> contents() override;
    bool lists_only_text(const ClipboardSnapshot& contents) const override;
    // True while nothing can be polled yet: newer contents are being read,
    // or the back end has not told of any contents yet.
    bool reading() const override;

    // Blocks past this many bytes (TXT: characters) are not read; as
    // size_limit() gives it for Max_Str.
    virtual void set_size_limit(int64_t bytes) = 0;

    // Counts the changes of the selection seen so far.
    uint64_t generation() const { return generation_; }
    // The newest change.
    uint64_t change_count() const override;
    // True when the owner of the current contents did not answer in time.
    bool owner_unresponsive() const;
    // Snapshots taken over so far (tests wait on it).
    uint64_t snapshots() const { return snapshots_; }
    // True while newer contents than the ones shown are queued or being read.
    bool behind() const { return !reads_.empty() || !queue_.empty(); }
    // The change whose contents are shown to the poll now; 0 before any.
    uint64_t shown_generation() const { return snapshot_ ? snapshot_->generation : 0; }
    // The wait before contents whose owner did not answer are read once more.
    void set_retry_delay(std::chrono::milliseconds delay) { retry_delay_ = delay; }
    // Snapshots (read or under way) given up because too many were held.
    uint64_t dropped() const { return dropped_; }
    // Off: copies made from now on are not stored one by one; of those, only
    // the newest is shown to the poll (logging is off and nobody polls).
    void set_capturing(bool on) { capturing_ = on; }

    // At most this many snapshots are queued or being read at once.
    static constexpr size_t max_held = 1024;

signals:
    // New contents are ready to be polled: a snapshot arrived (this program's
    // own writes included), or a read timed out. Never emitted from inside a
    // call of the Clipboard interface.
    void changed();

protected:
    // The selection changed; called on the GUI thread. `owner_gone`: the
    // owner went away, leaving it empty (not a clear by a live owner).
    void contents_changed(bool owner_gone = false);
    // Reads the contents of this generation; see the header comment.
    virtual void start_read(uint64_t generation) = 0;
    // Takes over a snapshot; called on the GUI thread.
    void deliver(ClipboardSnapshot snapshot);
    // The bytes that queued snapshots may hold together: the size limit
    // times four, and never less than 64 MiB.
    void set_held_bytes(size_t size_limit);
    // Gives up the read of that generation, when the back end can (default: it cannot).
    virtual void cancel_read(uint64_t generation) { (void)generation; }
    // Makes this program the owner of these formats.
    virtual void write(std::vector<OfferedFormat> formats) = 0;

private:
    struct held {
        ClipboardSnapshot snapshot;
        bool owner_gone = false;
        bool uncaptured = false; // made while capturing was off
    };
    struct under_way {
        bool owner_gone = false;
        bool uncaptured = false;
        std::optional<ClipboardSnapshot> arrived; // read, waiting for older reads
    };

    void hand_over(std::vector<OfferedFormat> out);
    void begin_read(uint64_t generation, bool owner_gone);
    void release_in_order();
    void drop_oldest(const char* why);
    void present_next();
    void schedule_present();
    size_t bytes_held() const;

    std::shared_ptr<ClipboardSnapshot> snapshot_; // shown to the poll
    bool shown_gone_ = false;                     // snapshot_ came with its owner's exit
    bool shown_uncaptured_ = false;               // snapshot_ was made while capturing was off
    std::map<uint64_t, under_way> reads_;         // by generation
    std::deque<held> queue_;                      // read, in order, not yet shown
    uint64_t generation_ = 0;
    uint64_t snapshots_ = 0;
    uint64_t dropped_ = 0;
    size_t held_bytes_ = size_t(64) << 20;
    bool owner_gone_ = false;     // of the newest change
    bool awaiting_write_ = false; // a write was made, its change not yet seen
    bool retried_ = false;
    bool present_queued_ = false;
    bool capturing_ = true;
    QTimer retry_;
    std::chrono::milliseconds retry_delay_{5000};
    bool looked_at_ = false; // a poll has looked at snapshot_
};

} // namespace vell
