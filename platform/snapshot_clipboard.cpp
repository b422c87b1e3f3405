#include "platform/snapshot_clipboard.h"

#include "core/ascii.h"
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
            snapshot_->generation != generation_ || !reads_.empty() || !queue_.empty() || open_)
            return;
        qCDebug(lcClipboard) << "reading the contents of the owner that did not answer once more";
        snapshot_.reset();
        begin_read(generation_, shown_gone_);
    });
}

SnapshotClipboard::~SnapshotClipboard() = default;

format_id SnapshotClipboard::register_format(std::string_view name)
{
    std::string key = ascii_lower(name);
    auto [it, added] = ids_.emplace(key, next_id_);
    if (added) {
        names_[next_id_] = std::string(name);
        if (key == "html format")
            html_id_ = next_id_;
        else if (key == "rich text format")
            rtf_id_ = next_id_;
        ++next_id_;
    }
    return it->second;
}

std::string SnapshotClipboard::name_of(format_id id) const
{
    auto it = names_.find(id);
    return it == names_.end() ? std::string() : it->second;
}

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
    return open_ && snapshot_ ? snapshot_->generation : generation_;
}

std::shared_ptr<ClipboardSnapshot> SnapshotClipboard::contents()
{
    if (open_ || !snapshot_)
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

bool SnapshotClipboard::open()
{
    if (open_ || !snapshot_)
        return false;
    looked_at_ = true;
    if (owner_unresponsive()) {
        // Seen as it is: newer contents may follow.
        schedule_present();
        return false;
    }
    open_ = true;
    return true;
}

bool SnapshotClipboard::open_for_write()
{
    if (open_)
        return false;
    open_ = true;
    return true;
}

void SnapshotClipboard::close()
{
    if (!open_)
        return;
    open_ = false;
    if (std::exchange(changed_while_open_, false)) {
        // The markers just put belong to contents that are gone.
        markers_.clear();
        snapshot_.reset();
    }
    if (!writing_) {
        schedule_present();
        return;
    }
    writing_ = false;
    std::vector<OfferedFormat> out;
    for (const auto& [id, bytes] : pending_) {
        if (id == CF_UNICODETEXT)
            add_offered_txt(out, bytes);
        else if (id == html_id_)
            add_offered_htm(out, bytes);
        else if (id == rtf_id_)
            add_offered_rtf(out, bytes);
        else if (auto it = names_.find(id); it != names_.end())
            out.push_back({it->second, bytes});
    }
    pending_.clear();
    hand_over(std::move(out));
}

bool SnapshotClipboard::offer(const std::vector<OfferedBlock>& blocks)
{
    if (open_)
        return false;
    std::vector<OfferedFormat> out;
    for (const OfferedBlock& b : blocks) {
        switch (b.kind) {
        case BlockKind::htm: add_offered_htm(out, b.bytes); break;
        case BlockKind::rtf: add_offered_rtf(out, b.bytes); break;
        case BlockKind::txt: add_offered_txt(out, b.bytes); break;
        }
    }
    markers_.clear();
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

void SnapshotClipboard::empty()
{
    if (!open_)
        return;
    writing_ = true;
    pending_.clear();
    markers_.clear();
}

std::vector<format_id> SnapshotClipboard::content_ids() const
{
    std::vector<format_id> ids;
    if (!snapshot_ || snapshot_->secret)
        return ids;
    auto add = [&ids](format_id id) {
        if (id != 0 && std::find(ids.begin(), ids.end(), id) == ids.end())
            ids.push_back(id);
    };
    for (const std::string& name : snapshot_->formats) {
        switch (kind_of(name)) {
        case clip_kind::txt: add(CF_UNICODETEXT); break;
        case clip_kind::htm: add(html_id_); break;
        case clip_kind::rtf: add(rtf_id_); break;
        case clip_kind::none:
            if (auto it = ids_.find(ascii_lower(name)); it != ids_.end())
                add(it->second);
            break;
        }
    }
    return ids;
}

format_id SnapshotClipboard::next_format(format_id after)
{
    if (!open_)
        return 0;
    if (auto m = std::find(markers_.begin(), markers_.end(), after); m != markers_.end())
        return ++m == markers_.end() ? 0 : *m;
    std::vector<format_id> ids;
    if (writing_) {
        for (const auto& p : pending_)
            ids.push_back(p.first);
    } else {
        ids = content_ids();
    }
    ids.insert(ids.end(), markers_.begin(), markers_.end());
    if (after == 0)
        return ids.empty() ? 0 : ids.front();
    auto it = std::find(ids.begin(), ids.end(), after);
    return it == ids.end() || it + 1 == ids.end() ? 0 : *(it + 1);
}

std::optional<clip_bytes>* SnapshotClipboard::block_of(format_id id)
{
    if (!snapshot_ || snapshot_->secret)
        return nullptr;
    if (id == CF_UNICODETEXT)
        return &snapshot_->txt;
    if (id != 0 && id == html_id_)
        return &snapshot_->htm;
    if (id != 0 && id == rtf_id_)
        return &snapshot_->rtf;
    return nullptr;
}

std::optional<std::string_view> SnapshotClipboard::get_data(format_id id)
{
    if (!open_)
        return std::nullopt;
    if (writing_) {
        for (const auto& [pid, bytes] : pending_)
            if (pid == id)
                return std::string_view(bytes);
        return std::nullopt;
    }
    std::optional<clip_bytes>* b = block_of(id);
    if (!b || !*b)
        return std::nullopt;
    return std::string_view((*b)->data(), (*b)->size());
}

void SnapshotClipboard::set_data(format_id id, std::string_view bytes)
{
    if (!open_)
        return;
    if (!writing_)
        empty();
    std::erase_if(pending_, [id](const auto& p) { return p.first == id; });
    pending_.emplace_back(id, std::string(bytes));
}

void SnapshotClipboard::set_marker(format_id id)
{
    if (!open_)
        return;
    std::erase(markers_, id);
    markers_.push_back(id);
}

void SnapshotClipboard::contents_changed(bool owner_gone)
{
    ++generation_;
    owner_gone_ = owner_gone;
    awaiting_write_ = false;
    retry_.stop();
    retried_ = false;
    if (open_) {
        // No one else can change a board that is held open: the markers go
        // once it is closed. The read starts now.
        changed_while_open_ = true;
    } else {
        markers_.clear();
        // Contents a poll has seen are stale now; unseen ones are shown first.
        if (looked_at_)
            snapshot_.reset();
    }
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
    if (open_ || (snapshot_ && !looked_at_ && (!shown_uncaptured_ || queue_.empty())))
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
    // The same contents read again (for a command, or after a timeout) keep
    // their markers; other contents are a change.
    if (marked_generation_ != next.snapshot.generation)
        markers_.clear();
    snapshot_ = std::make_shared<ClipboardSnapshot>(std::move(next.snapshot));
    snapshot_->owner_gone = next.owner_gone;
    marked_generation_ = snapshot_->generation;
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
