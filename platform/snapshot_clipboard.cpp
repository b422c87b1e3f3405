#include "platform/snapshot_clipboard.h"

#include "core/logging.h"

#include <algorithm>
#include <utility>

namespace vell {

SnapshotClipboard::SnapshotClipboard(QObject* parent) : QObject(parent)
{
    retry_.setSingleShot(true);
    connect(&retry_, &QTimer::timeout, this, [this] {
        // Only the newest contents are read again: nothing newer came since.
        if (!snapshot_ || snapshot_->result != ClipboardSnapshot::outcome::timed_out ||
            snapshot_->generation != generation_ || !reads_.empty() || !queue_.empty())
            return;
        qCDebug(lcClipboard) << "reading the contents of the owner that did not answer once more";
        snapshot_.reset();
        begin_read(generation_, shown_gone_);
    });
}

SnapshotClipboard::~SnapshotClipboard() = default;

bool SnapshotClipboard::owner_unresponsive() const
{
    return snapshot_ && snapshot_->result == ClipboardSnapshot::outcome::timed_out;
}

bool SnapshotClipboard::reading() const
{
    // Before the back end told of any contents nothing is known yet, which
    // is no refusal: a compositor takes a moment to answer, and some say
    // nothing at all of an empty clipboard.
    return !snapshot_ && (generation_ == 0 || awaiting_write_ || !reads_.empty() || !queue_.empty());
}

uint64_t SnapshotClipboard::change_count() const
{
    return generation_;
}

std::shared_ptr<ClipboardSnapshot> SnapshotClipboard::contents()
{
    if (!snapshot_)
        return nullptr;
    // Seen now: the next change queued is shown once the caller is done.
    looked_at_ = true;
    schedule_present();
    return snapshot_;
}

bool SnapshotClipboard::lists_only_text(const ClipboardSnapshot& contents) const
{
    return std::none_of(contents.formats.begin(), contents.formats.end(), [](const std::string& name) {
        const clip_kind kind = kind_of(name);
        return kind == clip_kind::htm || kind == clip_kind::rtf;
    });
}

bool SnapshotClipboard::offer(const std::vector<OfferedBlock>& blocks)
{
    std::vector<OfferedFormat> out;
    for (const OfferedBlock& b : blocks) {
        switch (b.kind) {
        case BlockKind::htm: add_offered_htm(out, b.bytes); break;
        case BlockKind::rtf: add_offered_rtf(out, b.bytes); break;
        case BlockKind::txt: add_offered_txt(out, b.bytes); break;
        }
    }
    hand_over(std::move(out));
    return true;
}

void SnapshotClipboard::hand_over(std::vector<OfferedFormat> out)
{
    // Whatever the selection held is gone; the change that follows brings
    // this program's own contents back as a snapshot. Copies read before it
    // are still shown first, the one no poll has seen yet among them.
    if (snapshot_ && !looked_at_)
        queue_.push_front(held{std::move(*snapshot_), shown_gone_, shown_uncaptured_});
    snapshot_.reset();
    awaiting_write_ = true;
    write(std::move(out));
    schedule_present();
}

void SnapshotClipboard::contents_changed(bool owner_gone)
{
    ++generation_;
    owner_gone_ = owner_gone;
    awaiting_write_ = false;
    retry_.stop();
    retried_ = false;
    // Contents a poll has seen are stale now; unseen ones are shown first.
    if (looked_at_)
        snapshot_.reset();
    begin_read(generation_, owner_gone);
}

void SnapshotClipboard::begin_read(uint64_t generation, bool owner_gone)
{
    if (reads_.size() + queue_.size() >= max_held)
        drop_oldest("too many copies in a row");
    reads_[generation] = under_way{owner_gone, !capturing_, std::nullopt};
    start_read(generation);
}

void SnapshotClipboard::drop_oldest(const char* why)
{
    ++dropped_;
    if (!queue_.empty()) {
        qCWarning(lcClipboard) << "dropped the copy of change" << queue_.front().snapshot.generation << "before it was"
                               << "stored:" << why << "(" << dropped_ << "dropped so far)";
        queue_.pop_front();
        return;
    }
    if (reads_.empty())
        return;
    const uint64_t oldest = reads_.begin()->first;
    qCWarning(lcClipboard) << "gave up reading change" << oldest << ":" << why << "(" << dropped_ << "dropped so far)";
    reads_.erase(reads_.begin());
    cancel_read(oldest);
}

void SnapshotClipboard::set_held_bytes(size_t size_limit)
{
    held_bytes_ = std::max(size_t(64) << 20, size_limit > SIZE_MAX / 4 ? SIZE_MAX : size_limit * 4);
}

size_t SnapshotClipboard::bytes_held() const
{
    auto size = [](const ClipboardSnapshot& s) {
        return (s.txt ? s.txt->size() : 0) + (s.htm ? s.htm->size() : 0) + (s.rtf ? s.rtf->size() : 0);
    };
    size_t n = 0;
    for (const held& h : queue_)
        n += size(h.snapshot);
    for (const auto& [generation, r] : reads_)
        if (r.arrived)
            n += size(*r.arrived);
    return n;
}

void SnapshotClipboard::deliver(ClipboardSnapshot snapshot)
{
    auto it = reads_.find(snapshot.generation);
    if (it == reads_.end())
        return; // given up, or a read already answered
    if (snapshot.result == ClipboardSnapshot::outcome::dropped) {
        ++dropped_;
        qCWarning(lcClipboard) << "the read of change" << snapshot.generation << "was given up (" << dropped_
                               << "dropped so far)";
        reads_.erase(it);
    } else {
        it->second.arrived = std::move(snapshot);
        // The newest contents are kept; older ones queued before them give way.
        while (!queue_.empty() && bytes_held() > held_bytes_)
            drop_oldest("too many bytes waiting to be stored");
    }
    release_in_order();
    present_next();
}

void SnapshotClipboard::release_in_order()
{
    while (!reads_.empty() && reads_.begin()->second.arrived) {
        auto node = reads_.extract(reads_.begin());
        queue_.push_back(held{std::move(*node.mapped().arrived), node.mapped().owner_gone, node.mapped().uncaptured});
    }
}

void SnapshotClipboard::schedule_present()
{
    if (std::exchange(present_queued_, true))
        return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            present_queued_ = false;
            present_next();
        },
        Qt::QueuedConnection);
}

void SnapshotClipboard::present_next()
{
    // One snapshot at a time, each until a poll has seen it; a copy made
    // while capturing was off only until a newer one is in.
    if (snapshot_ && !looked_at_ && (!shown_uncaptured_ || queue_.empty()))
        return;
    while (!queue_.empty() &&
           (queue_.front().uncaptured || queue_.front().snapshot.result == ClipboardSnapshot::outcome::replaced) &&
           (queue_.size() > 1 || !reads_.empty()))
        queue_.pop_front();
    // An owner that did not answer before newer contents came is not the
    // clipboard's any more: nothing to flash for.
    while (!queue_.empty() && queue_.front().snapshot.result == ClipboardSnapshot::outcome::timed_out &&
           (queue_.size() > 1 || !reads_.empty())) {
        ++dropped_;
        qCWarning(lcClipboard) << "the owner of change" << queue_.front().snapshot.generation
                               << "did not answer before newer contents came (" << dropped_ << "dropped so far)";
        queue_.pop_front();
    }
    if (queue_.empty())
        return;
    held next = std::move(queue_.front());
    queue_.pop_front();
    snapshot_ = std::make_shared<ClipboardSnapshot>(std::move(next.snapshot));
    snapshot_->owner_gone = next.owner_gone;
    shown_gone_ = next.owner_gone;
    shown_uncaptured_ = next.uncaptured;
    looked_at_ = false;
    ++snapshots_;
    qCDebug(lcClipboard) << "contents" << snapshot_->generation << "read:" << snapshot_->formats.size() << "formats,"
                         << (snapshot_->txt ? "TXT" : "") << (snapshot_->htm ? "HTM" : "")
                         << (snapshot_->rtf ? "RTF" : "") << (snapshot_->secret ? "secret" : "")
                         << (snapshot_->result == ClipboardSnapshot::outcome::no_owner ? "no owner" : "")
                         << queue_.size() << "more waiting";
    if (snapshot_->result == ClipboardSnapshot::outcome::timed_out) {
        qCDebug(lcClipboard) << "the clipboard's owner did not answer in time"
                             << (retried_ ? "(second try; waiting for the next change)" : "");
        if (!retried_ && snapshot_->generation == generation_) {
            retried_ = true;
            retry_.start(retry_delay_);
        }
    }
    emit changed();
}

} // namespace vell
