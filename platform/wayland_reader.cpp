#include "platform/wayland_reader.h"

#include "platform/clipboard_formats.h"
#include "platform/data_control.h"
#include "platform/logging.h"
#include "platform/wayland_connection.h"

#include <wayland-client.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace vell {

namespace {

constexpr size_t read_piece = size_t(1) << 20;

ClipboardSnapshot unread()
{
    ClipboardSnapshot t;
    t.result = ClipboardSnapshot::outcome::timed_out;
    return t;
}

ClipboardSnapshot no_owner()
{
    ClipboardSnapshot empty;
    empty.result = ClipboardSnapshot::outcome::no_owner;
    return empty;
}

} // namespace

WaylandReader::WaylandReader(const WaylandSelection::callbacks& cb, std::string own_stem, own_offering own,
                             WaylandConnection& connection)
    : cb_(cb), own_stem_(std::move(own_stem)), own_(std::move(own)), connection_(connection), piece_(read_piece)
{
}

void WaylandReader::callback_deleter::operator()(wl_callback* cb) const
{
    // A late answer to a destroyed callback is dropped by libwayland.
    wl_callback_destroy(cb);
}

void WaylandReader::set_limits(limits l)
{
    std::lock_guard lock(limits_mutex_);
    next_limits_ = l;
}

void WaylandReader::refresh_limits()
{
    std::lock_guard lock(limits_mutex_);
    if (next_limits_)
        limits_ = *std::exchange(next_limits_, std::nullopt);
}

// --- events ---

void WaylandReader::on_data_offer(wl_proxy* proxy)
{
    static const data_control::offer_listener listener{
        [](void* d, wl_proxy* o, const char* mime) { static_cast<WaylandReader*>(d)->on_offer_type(o, mime); }};
    offers_[proxy].proxy = proxy;
    data_control::listen(proxy, &listener, this);
}

void WaylandReader::on_offer_type(wl_proxy* proxy, const char* mime)
{
    auto it = offers_.find(proxy);
    if (it == offers_.end())
        return;
    auto& types = it->second.types;
    if (std::find(types.begin(), types.end(), mime) == types.end())
        types.emplace_back(mime);
}

void WaylandReader::forget_offer(wl_proxy* proxy)
{
    // An offer still being read goes once its read ends.
    if (!proxy || std::any_of(jobs_.begin(), jobs_.end(), [proxy](const read_job& j) { return j.offer == proxy; }))
        return;
    if (offers_.erase(proxy))
        data_control::destroy_offer(proxy);
}

void WaylandReader::on_selection(wl_proxy* proxy)
{
    // A read under way goes on: a program that serves one paste and exits
    // has sent what it had into the pipes, and an older owner often
    // still answers. Data-control tells a source that went away from a clear by some
    // client only by who owned it: emptiness after another program's
    // contents counts as that owner gone, after our own as a clear.
    const bool owner_gone = !proxy && selection_ && !is_own(selection_);
    if (selection_ != proxy)
        forget_offer(selection_);
    selection_ = proxy;
    ++serial_;
    if (cb_.changed)
        cb_.changed(serial_, owner_gone);
    auto it = proxy ? offers_.find(proxy) : offers_.end();
    if (it == offers_.end()) {
        deliver(serial_, no_owner());
        return;
    }
    start_job(it->second);
}

bool WaylandReader::is_own(wl_proxy* proxy) const
{
    auto it = offers_.find(proxy);
    return it != offers_.end() && std::any_of(it->second.types.begin(), it->second.types.end(),
                                              [this](const std::string& t) { return t.starts_with(own_stem_); });
}

void WaylandReader::on_primary_selection(wl_proxy* proxy)
{
    if (proxy != selection_)
        forget_offer(proxy);
}

void WaylandReader::reread(uint64_t serial)
{
    if (serial != serial_ || job_for(serial_))
        return;
    if (auto it = offers_.find(selection_); it != offers_.end())
        start_job(it->second);
    else
        deliver(serial_, unread());
}

void WaylandReader::empty_without_compositor()
{
    ++serial_;
    if (cb_.changed)
        cb_.changed(serial_, false);
    deliver(serial_, no_owner());
}

void WaylandReader::drop_all()
{
    // Contents being read when the compositor went are not known: as an
    // owner that did not answer.
    while (!jobs_.empty()) {
        const uint64_t serial = jobs_.front().serial;
        jobs_.pop_front();
        deliver(serial, unread());
    }
    for (auto& [proxy, o] : offers_)
        data_control::destroy_offer(proxy);
    offers_.clear();
    selection_ = nullptr;
}

// --- reading ---

WaylandReader::read_job* WaylandReader::job_for(uint64_t serial)
{
    auto it = std::find_if(jobs_.begin(), jobs_.end(), [serial](const read_job& j) { return j.serial == serial; });
    return it == jobs_.end() ? nullptr : &*it;
}

void WaylandReader::start_job(const offer& o)
{
    refresh_limits();
    if (jobs_.size() >= max_jobs) {
        // Too many owners are being read at once: the oldest read gives way.
        const uint64_t serial = jobs_.front().serial;
        wl_proxy* offer = jobs_.front().offer;
        jobs_.pop_front();
        ClipboardSnapshot dropped;
        dropped.result = ClipboardSnapshot::outcome::dropped;
        deliver(serial, std::move(dropped));
        if (offer != selection_)
            forget_offer(offer);
    }
    read_job& job = jobs_.emplace_back();
    job.serial = serial_;
    job.offer = o.proxy;
    job.deadline = clock::now() + limits_.timeout;
    for (const auto& t : o.types)
        if (!t.starts_with(own_stem_))
            job.result.formats.push_back(t);
    if (take_own(job, o))
        return;
    const auto& formats = job.result.formats;
    if (std::find(formats.begin(), formats.end(), secret_hint_name) != formats.end()) {
        // A password manager's mark: read it, and nothing else of these contents yet.
        job.hint_stage = true;
        open_pipe(job, clip_kind::none, std::string(secret_hint_name));
    } else {
        open_block_pipes(job);
    }
    if (job.pipes.empty())
        finish_job(job);
}

std::unique_ptr<PieceSink> WaylandReader::make_sink(clip_kind kind, const std::string& type) const
{
    return make_block_sink(kind, type, limits_.bytes);
}

// Our own source came back: its bytes are here already.
bool WaylandReader::take_own(read_job& job, const offer& o)
{
    for (const auto& t : o.types) {
        if (!t.starts_with(own_stem_))
            continue;
        const uint64_t serial = std::strtoull(t.c_str() + own_stem_.size(), nullptr, 10);
        const wayland_offering* offering = own_(serial);
        if (!offering)
            continue;
        for (clip_kind kind : {clip_kind::htm, clip_kind::rtf, clip_kind::txt}) {
            const std::optional<std::string> type = source_name(kind, job.result.formats);
            if (!type)
                continue;
            for (const auto& [offered, bytes] : *offering) {
                if (offered != *type)
                    continue;
                std::unique_ptr<PieceSink> sink = make_sink(kind, offered);
                if (sink->add(*bytes))
                    store_block(job.result, kind, *sink);
                break;
            }
        }
        finish_job(job);
        return true;
    }
    return false;
}

void WaylandReader::open_block_pipes(read_job& job)
{
    for (clip_kind kind : {clip_kind::htm, clip_kind::rtf, clip_kind::txt})
        if (const std::optional<std::string> type = source_name(kind, job.result.formats))
            open_pipe(job, kind, *type);
}

void WaylandReader::open_pipe(read_job& job, clip_kind kind, const std::string& type)
{
    int p[2];
    if (::pipe2(p, O_CLOEXEC | O_NONBLOCK) != 0) {
        qCWarning(lcTransfer) << "no pipe for" << type.c_str() << std::strerror(errno);
        return;
    }
    // Fewer, larger pieces for big contents; the default is 64 KiB.
    ::fcntl(p[0], F_SETPIPE_SZ, int(read_piece));
    data_control::receive(job.offer, type.c_str(), p[1]);
    ::close(p[1]); // the request holds a copy until it is sent
    if (kind != clip_kind::none)
        ++job.blocks_opened;
    job.pipes.push_back({UniqueFd(p[0]), kind, type, make_sink(kind, type)});
}

void WaylandReader::prepare(wayland_poll& p)
{
    polled_.clear();
    for (const read_job& job : jobs_) {
        polled_.push_back({job.serial, p.fds.size(), job.pipes.size()});
        for (const auto& t : job.pipes)
            p.add(t.fd.get(), POLLIN);
        p.until(job.deadline);
    }
}

void WaylandReader::serve(const wayland_poll& p)
{
    // The events may have added jobs; every job polled is still here.
    for (const pipes_at& at : polled_)
        if (read_job* job = job_for(at.serial))
            serve_pipes(*job, p, at.at, at.count);
    polled_.clear();
}

void WaylandReader::expire()
{
    for (auto it = jobs_.begin(); it != jobs_.end();) {
        read_job& job = *it++;
        if (clock::now() < job.deadline)
            continue;
        qCDebug(lcClipboard) << "the owner of the Wayland selection did not answer in time";
        job.result = unread();
        finish_job(job);
    }
}

void WaylandReader::serve_pipes(read_job& job, const wayland_poll& p, size_t at, size_t count)
{
    if (job.confirm)
        return;
    auto& pipes = job.pipes;
    for (size_t i = 0; i < pipes.size() && i < count && at + i < p.fds.size(); ++i)
        if (p.revents(at + i))
            drain(job, pipes[i]);
    std::erase_if(pipes, [](const transfer& t) { return t.fd.get() < 0; });
    if (!pipes.empty())
        return;
    if (job.hint_stage) {
        job.hint_stage = false;
        if (job.result.secret) {
            finish_job(job);
            return;
        }
        open_block_pipes(job);
        if (!job.pipes.empty())
            return;
    }
    end_blocks(job);
}

// A compositor closes the pipe of a read unwritten when the offer's source
// was replaced before it served the read: no bytes at all from an offer that
// is no longer the selection are not its contents. It handles requests in
// order, so once a sync sent after our reads is answered, a replacement made
// before it served them has reached us.
void WaylandReader::end_blocks(read_job& job)
{
    if (job.blocks_opened == 0 || job.block_bytes > 0) {
        finish_job(job);
        return;
    }
    if (job.offer != selection_) {
        finish_replaced(job);
        return;
    }
    static const wl_callback_listener listener{
        [](void* d, wl_callback* cb, uint32_t) { static_cast<WaylandReader*>(d)->on_confirmed(cb); }};
    job.confirm.reset(connection_.sync(&listener, this));
    // Unanswered, it ends at the job's deadline.
    if (!job.confirm)
        finish_job(job);
}

void WaylandReader::on_confirmed(wl_callback* cb)
{
    auto it = std::find_if(jobs_.begin(), jobs_.end(), [cb](const read_job& j) { return j.confirm.get() == cb; });
    if (it == jobs_.end())
        return;
    it->confirm.reset();
    if (it->offer != selection_)
        finish_replaced(*it);
    else
        finish_job(*it); // the owner's contents are empty indeed
}

void WaylandReader::finish_replaced(read_job& job)
{
    qCDebug(lcTransfer) << "newer contents replaced the selection before its owner sent anything: not read";
    job.result = ClipboardSnapshot{};
    job.result.result = ClipboardSnapshot::outcome::replaced;
    finish_job(job);
}

// Takes what the pipe holds now; closes it at its end or once it passes the limit.
void WaylandReader::drain(read_job& job, transfer& t)
{
    for (;;) {
        const ssize_t n = ::read(t.fd.get(), piece_.data(), piece_.size());
        if (n > 0 && !t.large && size_t(n) == piece_.size()) {
            // A pipe filled to the brim at once: large contents, whose size
            // Wayland does not tell. Room for the most that may be kept,
            // reserved and not yet touched, saves growing it step by step.
            t.large = true;
            t.sink->expect(limits_.bytes);
        }
        if (n > 0) {
            if (t.kind != clip_kind::none)
                job.block_bytes += size_t(n);
            if (!t.sink->add(std::string_view(piece_.data(), size_t(n)))) {
                qCDebug(lcTransfer) << "abandoned" << t.type.c_str() << "past the size limit of" << limits_.bytes
                                    << "bytes";
                t.fd.close();
                return;
            }
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            return;
        t.fd.close();
        if (n < 0)
            qCWarning(lcTransfer) << "reading" << t.type.c_str() << "failed:" << std::strerror(errno);
        else
            store_block(job.result, t.kind, *t.sink);
        return;
    }
}

void WaylandReader::finish_job(read_job& job)
{
    const uint64_t serial = job.serial;
    wl_proxy* offer = job.offer;
    ClipboardSnapshot result = std::move(job.result);
    jobs_.remove_if([&job](const read_job& j) { return &j == &job; });
    deliver(serial, std::move(result));
    if (offer != selection_)
        forget_offer(offer);
}

void WaylandReader::deliver(uint64_t serial, ClipboardSnapshot s)
{
    if (cb_.read)
        cb_.read(serial, std::move(s));
}

} // namespace vell
