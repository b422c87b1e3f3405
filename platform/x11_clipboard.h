#pragma once
// The desktop's CLIPBOARD selection (PRIMARY is ignored) as a SnapshotClipboard.
// QClipboard reports changes and takes the writes. Another program's contents
// are read on a reader thread over an X connection of its own, with one
// deadline for all of one contents and the size limit applied while the data
// arrives. This program's own contents, and all contents where there is no X
// server (offscreen), are taken from QClipboard in-process, without a transfer.
// Each new owner is read the moment the X server tells of it (an early read,
// started by a watch thread), so that a copy made right after it cannot take
// its place while the window's thread is busy; the change Qt reports then
// claims that read.

#include "platform/snapshot_clipboard.h"

#include <QAbstractNativeEventFilter>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace vell {

class SelectionReaderThread;
class SelectionChangeWatch;
class OwnerExitWatch;

class X11Clipboard : public SnapshotClipboard, private QAbstractNativeEventFilter {
    Q_OBJECT
public:
    // Needs a QGuiApplication.
    explicit X11Clipboard(QObject* parent = nullptr);
    ~X11Clipboard() override;

    // Blocks past this many bytes (TXT: characters) are not read; as
    // size_limit() gives it for Max_Str.
    void set_size_limit(int64_t bytes) override;
    // The whole read of one contents ends after this long.
    void set_timeout(std::chrono::milliseconds timeout) { timeout_ms_.store(timeout.count()); }
    // Questions put to other programs so far (format lists and data reads).
    int requests() const;
    // Starts reading what the clipboard holds at start-up now, on the reader's
    // thread, rather than once the event loop runs. Set the size limit first.
    void read_held_contents();

    // Reads of different contents run side by side, each on a reader of its
    // own, at most this many at once.
    static constexpr size_t max_readers = 8;

protected:
    void start_read(uint64_t generation) override;
    void cancel_read(uint64_t generation) override;
    void write(std::vector<OfferedFormat> formats) override;

private:
    // An owner as the X server named it: its time of taking over, its window.
    using owner_key = std::pair<uint32_t, uint32_t>;
    struct early_read {
        std::optional<uint64_t> generation; // once Qt reported the change
        std::optional<ClipboardSnapshot> snapshot;
        bool started = false;
    };

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr* result) override;
    void read_in_process(uint64_t generation);
    void read_now(uint64_t generation);
    // Under pool_: an idle reader, started when needed; null when all are taken.
    SelectionReaderThread* idle_reader();
    // On the watch's thread.
    void start_early_read(uint32_t owner, uint32_t time);
    void early_read_done(owner_key key, ClipboardSnapshot snapshot);
    void early_read_missing(owner_key key);

    mutable std::mutex pool_;                                          // the readers, shared with the watch's thread
    std::unique_ptr<SelectionReaderThread> reader_;                    // null without an X server
    std::vector<std::unique_ptr<SelectionReaderThread>> more_readers_; // started for reads side by side
    std::map<uint64_t, SelectionReaderThread*> reading_on_;            // by generation, until delivered
    std::unique_ptr<OwnerExitWatch> exits_;
    std::atomic<size_t> limit_{size_t(16) << 20};
    std::atomic<int64_t> timeout_ms_{2000};

    std::map<owner_key, early_read> early_;
    std::optional<owner_key> last_owner_;   // of the latest XFixes event Qt is about to report
    std::optional<owner_key> change_owner_; // of the change being reported now
    std::atomic<uint32_t> own_window_{0};   // the window Qt owns the selection with
    uint8_t selection_notify_ = 0;          // XFixes' event type on Qt's connection
    uint32_t clipboard_atom_ = 0;
    std::unique_ptr<SelectionChangeWatch> watch_; // last: its thread calls into the members above
};

} // namespace vell
