#include "platform/snapshot_clipboard.h"

#include "core/ascii.h"
#include "core/logging.h"

#include <algorithm>
#include <utility>

namespace vell {

namespace {

constexpr size_t hand_over_bytes = size_t(1) << 20;

} // namespace

SnapshotClipboard::SnapshotClipboard(QObject* parent) : QObject(parent)
{
    retry_.setSingleShot(true);
    connect(&retry_, &QTimer::timeout, this, [this] {
        if (!snapshot_ || snapshot_->result != ClipboardSnapshot::outcome::timed_out)
            return;
        qCDebug(lcClipboard) << "reading the contents of the owner that did not answer once more";
        snapshot_.reset();
        reading_ = true;
        start_read(generation_);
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

bool SnapshotClipboard::open()
{
    if (open_ || reading_ || !snapshot_ || owner_unresponsive())
        return false;
    open_ = true;
    looked_at_ = true;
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
    if (changes_while_open_ > 0)
        apply_change(gone_while_open_, std::exchange(changes_while_open_, 0));
    if (incoming_)
        apply_snapshot();
    if (!writing_) {
        if (gone_waiting_ > 0)
            QMetaObject::invokeMethod(this, &SnapshotClipboard::apply_gone_waiting, Qt::QueuedConnection);
        return;
    }
    writing_ = false;
    // Emptiness no poll has seen yet is overtaken by this write.
    generation_ += std::exchange(gone_waiting_, 0);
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
    // Whatever the selection held is gone; the change that follows brings
    // this program's own contents back as a snapshot.
    snapshot_.reset();
    released_ = false;
    reading_ = true;
    write(std::move(out));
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

bool SnapshotClipboard::take_data(format_id id, std::vector<char>& out)
{
    if (!open_ || writing_)
        return Clipboard::take_data(id, out);
    std::optional<clip_bytes>* b = block_of(id);
    if (!b || !*b)
        return false;
    // A small block is copied: a command right after the poll then needs no
    // second read. A large one is handed over, and read again when needed.
    if ((*b)->size() < hand_over_bytes) {
        out = **b;
        return true;
    }
    out = std::move(**b);
    b->reset();
    released_ = true;
    return true;
}

const text_digest* SnapshotClipboard::txt_digest()
{
    if (!open_ || writing_ || !snapshot_ || snapshot_->secret || !snapshot_->txt_digest)
        return nullptr;
    return &*snapshot_->txt_digest;
}

void SnapshotClipboard::read_again()
{
    if (!snapshot_ || !released_ || reading_ || open_)
        return;
    qCDebug(lcClipboard) << "reading contents" << generation_ << "again for a command";
    snapshot_.reset();
    released_ = false;
    reading_ = true;
    start_read(generation_);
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
    // No one else can change a board that is held open: the change counts
    // from the moment it is closed (each one: the contents read last are
    // known to have left with their owner only when nothing came between).
    if (open_) {
        ++changes_while_open_;
        gone_while_open_ = owner_gone;
        return;
    }
    // Contents that left with their owner before a poll saw them are shown to
    // one poll first, so that they can be kept.
    if (owner_gone && !looked_at_ && !reading_ && snapshot_ &&
        snapshot_->result == ClipboardSnapshot::outcome::ok && !snapshot_->secret &&
        (snapshot_->txt || snapshot_->htm || snapshot_->rtf)) {
        ++gone_waiting_;
        return;
    }
    apply_change(owner_gone, 1);
}

void SnapshotClipboard::apply_gone_waiting()
{
    if (gone_waiting_ > 0 && !open_)
        apply_change(true, 0);
}

void SnapshotClipboard::apply_change(bool owner_gone, uint64_t changes)
{
    generation_ += changes + std::exchange(gone_waiting_, 0);
    owner_gone_ = owner_gone;
    markers_.clear();
    snapshot_.reset();
    incoming_.reset();
    released_ = false;
    retry_.stop();
    retried_ = false;
    reading_ = true;
    start_read(generation_);
}

void SnapshotClipboard::deliver(ClipboardSnapshot snapshot)
{
    if (snapshot.generation != generation_ || !reading_)
        return;
    incoming_ = std::make_unique<ClipboardSnapshot>(std::move(snapshot));
    if (!open_)
        apply_snapshot();
}

void SnapshotClipboard::apply_snapshot()
{
    snapshot_ = std::move(incoming_);
    reading_ = false;
    released_ = false;
    looked_at_ = false;
    ++snapshots_;
    qCDebug(lcClipboard) << "contents" << generation_ << "read:" << snapshot_->formats.size() << "formats,"
                         << (snapshot_->txt ? "TXT" : "") << (snapshot_->htm ? "HTM" : "")
                         << (snapshot_->rtf ? "RTF" : "") << (snapshot_->secret ? "secret" : "")
                         << (snapshot_->result == ClipboardSnapshot::outcome::no_owner ? "no owner" : "");
    if (snapshot_->result == ClipboardSnapshot::outcome::timed_out) {
        qCDebug(lcClipboard) << "the clipboard's owner did not answer in time"
                             << (retried_ ? "(second try; waiting for the next change)" : "");
        if (!retried_) {
            retried_ = true;
            retry_.start(retry_delay_);
        }
    }
    emit changed();
}

} // namespace vell
