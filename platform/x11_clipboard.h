#pragma once
// The desktop's CLIPBOARD selection (PRIMARY is ignored) as a SnapshotClipboard.
// QClipboard reports changes and takes the writes. Another program's contents
// are read on a reader thread over an X connection of its own, with one
// deadline for all of one contents and the size limit applied while the data
// arrives. This program's own contents, and all contents where there is no X
// server (offscreen), are taken from QClipboard in-process, without a transfer.

#include "platform/snapshot_clipboard.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace vell {

class SelectionReaderThread;
class OwnerExitWatch;

class X11Clipboard : public SnapshotClipboard {
    Q_OBJECT
public:
    // Needs a QGuiApplication.
    explicit X11Clipboard(QObject* parent = nullptr);
    ~X11Clipboard() override;

    // Blocks past this many bytes (TXT: characters) are not read; as
    // size_limit() gives it for Max_Str.
    void set_size_limit(int64_t bytes) override;
    // The whole read of one contents ends after this long.
    void set_timeout(std::chrono::milliseconds timeout) { timeout_ = timeout; }
    // Questions put to other programs so far (format lists and data reads).
    int requests() const;

    // Reads of different contents run side by side, each on a reader of its
    // own, at most this many at once.
    static constexpr size_t max_readers = 8;

protected:
    void start_read(uint64_t generation) override;
    void cancel_read(uint64_t generation) override;
    void write(std::vector<OfferedFormat> formats) override;

private:
    void read_in_process(uint64_t generation);
    SelectionReaderThread* idle_reader();

    std::unique_ptr<SelectionReaderThread> reader_; // null without an X server
    std::vector<std::unique_ptr<SelectionReaderThread>> more_readers_; // started for reads side by side
    std::map<uint64_t, SelectionReaderThread*> reading_on_;           // by generation, until delivered
    std::unique_ptr<OwnerExitWatch> exits_;
    size_t limit_ = size_t(16) << 20;
    std::chrono::milliseconds timeout_{2000};
};

} // namespace vell
