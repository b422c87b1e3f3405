#include "platform/wayland_selection.h"

#include "platform/logging.h"
#include "core/unique_fd.h"
#include "platform/clipboard_formats.h"
#include "platform/clipboard_sinks.h"
#include "platform/data_control.h"

#include <wayland-client.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <list>
#include <thread>

namespace vell {

namespace {

using steady = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Sent by every source of ours, followed by a serial, so that our own
// selection is known when it comes back and is not read over a pipe.
constexpr const char* own_type_stem = "application/x-vellichorandium-source-";
constexpr size_t read_piece = size_t(1) << 20;
// Pipes of the transfers being served; a reader that stopped reading holds one.
constexpr size_t max_writers = 64;
constexpr milliseconds first_retry{500};
constexpr milliseconds last_retry{30000};

// A sync request answered, or the deadline passed. Events that arrive
// meanwhile are dispatched.
bool roundtrip(wl_display* display, steady::time_point deadline)
{
    bool done = false;
    wl_callback* cb = wl_display_sync(display);
    static const wl_callback_listener listener{
        [](void* data, wl_callback*, uint32_t) { *static_cast<bool*>(data) = true; }};
    wl_callback_add_listener(cb, &listener, &done);
    while (!done) {
        if (wl_display_dispatch_pending(display) < 0 || done)
            break;
        if (wl_display_prepare_read(display) != 0)
            continue;
        wl_display_flush(display);
        const auto left = std::chrono::ceil<milliseconds>(deadline - steady::now()).count();
        pollfd p{wl_display_get_fd(display), POLLIN, 0};
        if (left <= 0 || ::poll(&p, 1, int(left)) <= 0) {
            wl_display_cancel_read(display);
            break;
        }
        if (wl_display_read_events(display) < 0)
            break;
    }
    // A late answer to a destroyed callback is dropped by libwayland.
    wl_callback_destroy(cb);
    return done;
}

struct globals {
    uint32_t seat = 0;
    uint32_t ext = 0;
    uint32_t wlr = 0, wlr_version = 0;
};

void listen_registry(wl_registry* registry, globals* g)
{
    static const wl_registry_listener listener{
        [](void* data, wl_registry*, uint32_t name, const char* interface, uint32_t version) {
            auto* g = static_cast<globals*>(data);
            const std::string_view i(interface);
            if (i == "wl_seat" && g->seat == 0)
                g->seat = name;
            else if (i == data_control::ext().manager_name)
                g->ext = name;
            else if (i == data_control::wlr().manager_name) {
                g->wlr = name;
                g->wlr_version = version;
            }
        },
        [](void* data, wl_registry*, uint32_t name) {
            auto* g = static_cast<globals*>(data);
            for (uint32_t* n : {&g->seat, &g->ext, &g->wlr})
                if (*n == name)
                    *n = 0;
        }};
    wl_registry_add_listener(registry, &listener, g);
}

} // namespace

data_control_manager WaylandSelection::probe(milliseconds timeout)
{
    const auto deadline = steady::now() + timeout;
    wl_display* display = wl_display_connect(nullptr);
    if (!display)
        return data_control_manager::none;
    globals g;
    wl_registry* registry = wl_display_get_registry(display);
    listen_registry(registry, &g);
    const bool answered = roundtrip(display, deadline);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    if (!answered || g.seat == 0)
        return data_control_manager::none;
    return g.ext ? data_control_manager::ext : g.wlr ? data_control_manager::wlr : data_control_manager::none;
}

class WaylandSelection::Thread {
public:
    explicit Thread(callbacks cb) : cb_(std::move(cb))
    {
        // A reader that goes away while being served must cost only its own pipe.
        std::signal(SIGPIPE, SIG_IGN);
        std::random_device random;
        char stem[64];
        std::snprintf(stem, sizeof stem, "%s%08x%08x-", own_type_stem, random(), random());
        own_stem_ = stem;
        wake_ = UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
        worker_ = std::thread([this] { run(); });
    }

    ~Thread()
    {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake();
        worker_.join();
    }

    void set_limits(size_t limit, milliseconds timeout)
    {
        {
            std::lock_guard lock(mutex_);
            next_limits_ = {limit, timeout};
        }
        wake();
    }

    void reread(uint64_t serial)
    {
        {
            std::lock_guard lock(mutex_);
            reread_ = serial;
        }
        wake();
    }

    void write(wayland_offering offering)
    {
        {
            std::lock_guard lock(mutex_);
            next_write_ = std::move(offering);
        }
        wake();
    }

private:
    struct offer {
        wl_proxy* proxy = nullptr;
        std::vector<std::string> types;
    };
    struct source {
        uint64_t serial = 0;
        wayland_offering offering;
    };
    struct limits {
        size_t bytes = size_t(16) << 20;
        milliseconds timeout{2000};
    };
    struct transfer {
        UniqueFd fd;
        clip_kind kind = clip_kind::none; // none: the secret mark
        std::string type;
        std::unique_ptr<PieceSink> sink;
        bool large = false;
    };
    struct read_job {
        uint64_t serial = 0;
        wl_proxy* offer = nullptr;
        steady::time_point deadline;
        bool hint_stage = false;
        std::vector<transfer> pipes;
        ClipboardSnapshot result;
    };
    struct writer {
        UniqueFd fd;
        std::shared_ptr<const std::string> bytes;
        size_t at = 0;
    };

    void wake()
    {
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(wake_.get(), &one, sizeof one);
    }

    // --- the loop ---

    void run()
    {
        for (;;) {
            std::optional<wayland_offering> to_write;
            std::optional<uint64_t> again;
            {
                std::lock_guard lock(mutex_);
                if (stop_)
                    break;
                to_write = std::exchange(next_write_, std::nullopt);
                again = std::exchange(reread_, std::nullopt);
            }
            refresh_limits();
            if (!display_ && steady::now() >= retry_at_)
                connect();
            if (again && *again == serial_ && !job_for(serial_)) {
                if (auto it = offers_.find(selection_); it != offers_.end())
                    start_job(it->second);
                else
                    deliver(serial_, unread());
            }
            if (to_write)
                put(std::move(*to_write));
            wait_once();
            if (lost_)
                disconnect();
        }
        disconnect();
    }

    void wait_once()
    {
        std::vector<pollfd> fds;
        fds.push_back({wake_.get(), POLLIN, 0});
        const size_t display_at = fds.size();
        bool reading = false;
        if (display_) {
            while (wl_display_prepare_read(display_) != 0)
                if (wl_display_dispatch_pending(display_) < 0) {
                    lost_ = true;
                    return;
                }
            if (lost_) {
                wl_display_cancel_read(display_);
                return;
            }
            reading = true;
            short events = POLLIN;
            if (wl_display_flush(display_) < 0) {
                if (errno != EAGAIN) {
                    wl_display_cancel_read(display_);
                    lost_ = true;
                    return;
                }
                events |= POLLOUT;
            }
            fds.push_back({wl_display_get_fd(display_), events, 0});
        }
        // Where each job's pipes are in fds: its serial, first index, count.
        struct pipes_at {
            uint64_t serial;
            size_t at, count;
        };
        std::vector<pipes_at> job_pipes;
        for (const read_job& job : jobs_) {
            job_pipes.push_back({job.serial, fds.size(), job.pipes.size()});
            for (const auto& t : job.pipes)
                fds.push_back({t.fd.get(), POLLIN, 0});
        }
        const size_t writers_at = fds.size();
        const size_t writer_count = writers_.size();
        for (const auto& w : writers_)
            fds.push_back({w.fd.get(), POLLOUT, 0});

        int timeout = -1;
        auto until = [&timeout](steady::time_point t) {
            const auto left = std::max<long long>(0, std::chrono::ceil<milliseconds>(t - steady::now()).count());
            timeout = timeout < 0 ? int(left) : std::min(timeout, int(left));
        };
        for (const read_job& job : jobs_)
            until(job.deadline);
        if (!display_)
            until(retry_at_);
        const int n = ::poll(fds.data(), nfds_t(fds.size()), timeout);
        if (n < 0 && errno != EINTR) {
            if (reading)
                wl_display_cancel_read(display_);
            return;
        }

        if (fds[0].revents & POLLIN) {
            uint64_t count;
            [[maybe_unused]] ssize_t r = ::read(wake_.get(), &count, sizeof count);
        }
        if (reading) {
            if (fds[display_at].revents & (POLLIN | POLLERR | POLLHUP)) {
                if (wl_display_read_events(display_) < 0)
                    lost_ = true;
            } else {
                wl_display_cancel_read(display_);
            }
            if (!lost_ && wl_display_dispatch_pending(display_) < 0)
                lost_ = true;
        }
        // The events may have added jobs; every job polled above is still here.
        for (const pipes_at& p : job_pipes)
            if (read_job* job = job_for(p.serial))
                serve_pipes(*job, fds, p.at, p.count);
        for (size_t i = 0; i < writer_count; ++i)
            if (fds[writers_at + i].revents)
                serve_writer(writers_[i]);
        std::erase_if(writers_, [](const writer& w) { return w.fd.get() < 0; });
        for (auto it = jobs_.begin(); it != jobs_.end();) {
            read_job& job = *it++;
            if (steady::now() < job.deadline)
                continue;
            qCDebug(lcClipboard) << "the owner of the Wayland selection did not answer in time";
            job.result = unread();
            finish_job(job);
        }
    }

    // --- the connection ---

    void connect()
    {
        lost_ = false;
        display_ = wl_display_connect(nullptr);
        if (!display_) {
            qCDebug(lcWayland) << "no Wayland compositor to connect to";
            schedule_retry();
            return;
        }
        registry_ = wl_display_get_registry(display_);
        listen_registry(registry_, &globals_);
        if (!roundtrip(display_, steady::now() + milliseconds(2000))) {
            qCDebug(lcWayland) << "the Wayland compositor did not answer";
            lost_ = true;
            disconnect();
            return;
        }
        const data_control::interfaces* ifs = nullptr;
        uint32_t name = 0, version = 1;
        if (globals_.ext) {
            ifs = &data_control::ext();
            name = globals_.ext;
        } else if (globals_.wlr) {
            ifs = &data_control::wlr();
            name = globals_.wlr;
            version = std::min(globals_.wlr_version, ifs->max_version);
        }
        if (!ifs || !globals_.seat) {
            qCDebug(lcWayland) << "the Wayland compositor offers no data-control";
            lost_ = true;
            disconnect();
            return;
        }
        ifs_ = ifs;
        seat_ = static_cast<wl_proxy*>(wl_registry_bind(registry_, globals_.seat, &wl_seat_interface, 1));
        manager_ = static_cast<wl_proxy*>(wl_registry_bind(registry_, name, ifs->manager, version));
        device_ = data_control::get_device(manager_, *ifs, seat_);
        static const data_control::device_listener listener{
            [](void* d, wl_proxy*, wl_proxy* o) { static_cast<Thread*>(d)->on_data_offer(o); },
            [](void* d, wl_proxy*, wl_proxy* o) { static_cast<Thread*>(d)->on_selection(o); },
            [](void* d, wl_proxy*) { static_cast<Thread*>(d)->on_finished(); },
            [](void* d, wl_proxy*, wl_proxy* o) { static_cast<Thread*>(d)->on_primary_selection(o); },
        };
        data_control::listen(device_, &listener, this);
        wl_display_flush(display_);
        // Some compositors tell nothing of a selection that holds nothing: no
        // selection by the answer to the first roundtrip is an empty clipboard.
        const uint64_t seen = serial_;
        if (seen == 0 && roundtrip(display_, steady::now() + milliseconds(2000)) && serial_ == seen) {
            qCDebug(lcWayland) << "no selection reported at start: the clipboard is empty";
            on_selection(nullptr);
        }
        retry_pause_ = first_retry;
        qCDebug(lcWayland) << "connected to the Wayland compositor through" << ifs->manager_name << "version"
                           << version;
        if (cb_.connected)
            cb_.connected(true);
    }

    void schedule_retry()
    {
        retry_at_ = steady::now() + retry_pause_;
        qCDebug(lcWayland) << "next connection attempt in" << retry_pause_.count() << "ms";
        retry_pause_ = std::min(retry_pause_ * 2, last_retry);
    }

    void disconnect()
    {
        if (!display_)
            return;
        const bool was_connected = device_ != nullptr;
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
        for (auto& [proxy, s] : sources_)
            data_control::destroy_source(proxy);
        sources_.clear();
        if (device_)
            data_control::destroy_device(device_);
        if (manager_)
            data_control::destroy_manager(manager_);
        if (seat_)
            wl_proxy_destroy(seat_);
        if (registry_)
            wl_registry_destroy(registry_);
        device_ = manager_ = seat_ = nullptr;
        registry_ = nullptr;
        globals_ = {};
        wl_display_flush(display_);
        wl_display_disconnect(display_);
        display_ = nullptr;
        lost_ = false;
        if (was_connected) {
            qCDebug(lcWayland) << "lost the Wayland compositor";
            if (cb_.connected)
                cb_.connected(false);
        }
        schedule_retry();
    }

    // --- events ---

    void on_data_offer(wl_proxy* proxy)
    {
        static const data_control::offer_listener listener{
            [](void* d, wl_proxy* o, const char* mime) { static_cast<Thread*>(d)->on_offer_type(o, mime); }};
        offers_[proxy].proxy = proxy;
        data_control::listen(proxy, &listener, this);
    }

    void on_offer_type(wl_proxy* proxy, const char* mime)
    {
        auto it = offers_.find(proxy);
        if (it == offers_.end())
            return;
        auto& types = it->second.types;
        if (std::find(types.begin(), types.end(), mime) == types.end())
            types.emplace_back(mime);
    }

    void forget_offer(wl_proxy* proxy)
    {
        // An offer still being read goes once its read ends.
        if (!proxy || std::any_of(jobs_.begin(), jobs_.end(), [proxy](const read_job& j) { return j.offer == proxy; }))
            return;
        if (offers_.erase(proxy))
            data_control::destroy_offer(proxy);
    }

    void on_selection(wl_proxy* proxy)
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
            ClipboardSnapshot empty;
            empty.result = ClipboardSnapshot::outcome::no_owner;
            deliver(serial_, std::move(empty));
            return;
        }
        start_job(it->second);
    }

    bool is_own(wl_proxy* proxy) const
    {
        auto it = offers_.find(proxy);
        return it != offers_.end() && std::any_of(it->second.types.begin(), it->second.types.end(),
                                                  [this](const std::string& t) { return t.starts_with(own_stem_); });
    }

    void on_primary_selection(wl_proxy* proxy)
    {
        if (proxy != selection_)
            forget_offer(proxy);
    }

    void on_finished() { lost_ = true; }

    // --- reading ---

    void refresh_limits()
    {
        std::lock_guard lock(mutex_);
        if (next_limits_)
            limits_ = *std::exchange(next_limits_, std::nullopt);
    }

    read_job* job_for(uint64_t serial)
    {
        auto it = std::find_if(jobs_.begin(), jobs_.end(), [serial](const read_job& j) { return j.serial == serial; });
        return it == jobs_.end() ? nullptr : &*it;
    }

    void start_job(const offer& o)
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
        job.deadline = steady::now() + limits_.timeout;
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

    std::unique_ptr<PieceSink> make_sink(clip_kind kind, const std::string& type) const
    {
        return make_block_sink(kind, type, limits_.bytes);
    }

    // Our own source came back: its bytes are here already.
    bool take_own(read_job& job, const offer& o)
    {
        for (const auto& t : o.types) {
            if (!t.starts_with(own_stem_))
                continue;
            const uint64_t serial = std::strtoull(t.c_str() + own_stem_.size(), nullptr, 10);
            for (const auto& [proxy, s] : sources_) {
                if (s.serial != serial)
                    continue;
                for (clip_kind kind : {clip_kind::htm, clip_kind::rtf, clip_kind::txt}) {
                    const std::optional<std::string> type = source_name(kind, job.result.formats);
                    if (!type)
                        continue;
                    for (const auto& [offered, bytes] : s.offering) {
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
        }
        return false;
    }

    void open_block_pipes(read_job& job)
    {
        for (clip_kind kind : {clip_kind::htm, clip_kind::rtf, clip_kind::txt})
            if (const std::optional<std::string> type = source_name(kind, job.result.formats))
                open_pipe(job, kind, *type);
    }

    void open_pipe(read_job& job, clip_kind kind, const std::string& type)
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
        job.pipes.push_back({UniqueFd(p[0]), kind, type, make_sink(kind, type)});
    }

    void serve_pipes(read_job& job, const std::vector<pollfd>& fds, size_t at, size_t count)
    {
        auto& pipes = job.pipes;
        for (size_t i = 0; i < pipes.size() && i < count && at + i < fds.size(); ++i)
            if (fds[at + i].revents)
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
        finish_job(job);
    }

    // Takes what the pipe holds now; closes it at its end or once it passes the limit.
    void drain(read_job& job, transfer& t)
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

    void finish_job(read_job& job)
    {
        const uint64_t serial = job.serial;
        wl_proxy* offer = job.offer;
        ClipboardSnapshot result = std::move(job.result);
        jobs_.remove_if([&job](const read_job& j) { return &j == &job; });
        deliver(serial, std::move(result));
        if (offer != selection_)
            forget_offer(offer);
    }

    static ClipboardSnapshot unread()
    {
        ClipboardSnapshot t;
        t.result = ClipboardSnapshot::outcome::timed_out;
        return t;
    }

    void deliver(uint64_t serial, ClipboardSnapshot s)
    {
        if (cb_.read)
            cb_.read(serial, std::move(s));
    }

    // --- writing ---

    void put(wayland_offering offering)
    {
        if (!device_) {
            // Nothing can be put without a compositor; the change that the
            // writer waits for comes as a selection that holds nothing.
            qCDebug(lcWayland) << "no compositor connection: the write is dropped";
            ++serial_;
            if (cb_.changed)
                cb_.changed(serial_, false);
            ClipboardSnapshot empty;
            empty.result = ClipboardSnapshot::outcome::no_owner;
            deliver(serial_, std::move(empty));
            return;
        }
        wl_proxy* proxy = data_control::create_source(manager_, *ifs_);
        static const data_control::source_listener listener{
            [](void* d, wl_proxy* s, const char* mime, int32_t fd) { static_cast<Thread*>(d)->on_send(s, mime, fd); },
            [](void* d, wl_proxy* s) { static_cast<Thread*>(d)->on_cancelled(s); },
        };
        data_control::listen(proxy, &listener, this);
        source& s = sources_[proxy];
        s.serial = ++source_serial_;
        s.offering = std::move(offering);
        for (const auto& [mime, bytes] : s.offering)
            data_control::offer_type(proxy, mime.c_str());
        data_control::offer_type(proxy, (own_stem_ + std::to_string(s.serial)).c_str());
        data_control::set_selection(device_, proxy);
        wl_display_flush(display_);
    }

    void on_send(wl_proxy* proxy, const char* mime, int32_t fd)
    {
        UniqueFd out(fd);
        auto it = sources_.find(proxy);
        if (it == sources_.end())
            return;
        for (const auto& [type, bytes] : it->second.offering) {
            if (type != mime)
                continue;
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
            // Closed here, removed after the wait, so the wait's list stays in step.
            if (writers_.size() >= max_writers) {
                auto oldest =
                    std::find_if(writers_.begin(), writers_.end(), [](const writer& w) { return w.fd.get() >= 0; });
                if (oldest != writers_.end()) {
                    qCWarning(lcTransfer) << "too many readers at once: the oldest is dropped";
                    oldest->fd.close();
                }
            }
            writers_.push_back({std::move(out), bytes, 0});
            serve_writer(writers_.back());
            return;
        }
    }

    void serve_writer(writer& w)
    {
        while (w.fd.get() >= 0 && w.at < w.bytes->size()) {
            const ssize_t n = ::write(w.fd.get(), w.bytes->data() + w.at, w.bytes->size() - w.at);
            if (n > 0) {
                w.at += size_t(n);
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else if (n < 0 && errno == EAGAIN) {
                return;
            } else {
                // The reader went away (EPIPE) or the pipe broke: only its own transfer ends.
                w.fd.close();
            }
        }
        w.fd.close();
    }

    void on_cancelled(wl_proxy* proxy)
    {
        if (sources_.erase(proxy))
            data_control::destroy_source(proxy);
    }

    callbacks cb_;
    limits limits_;
    std::vector<char> piece_ = std::vector<char>(read_piece);
    std::string own_stem_;
    UniqueFd wake_;

    std::mutex mutex_;
    bool stop_ = false;
    std::optional<limits> next_limits_;
    std::optional<uint64_t> reread_;
    std::optional<wayland_offering> next_write_;

    wl_display* display_ = nullptr;
    wl_registry* registry_ = nullptr;
    globals globals_;
    const data_control::interfaces* ifs_ = nullptr;
    wl_proxy* seat_ = nullptr;
    wl_proxy* manager_ = nullptr;
    wl_proxy* device_ = nullptr;
    bool lost_ = false;
    steady::time_point retry_at_{};
    milliseconds retry_pause_ = first_retry;

    std::map<wl_proxy*, offer> offers_;
    wl_proxy* selection_ = nullptr;
    uint64_t serial_ = 0;
    // Reads under way, oldest first: a newer selection never cancels an older read.
    std::list<read_job> jobs_;
    static constexpr size_t max_jobs = 16;

    std::map<wl_proxy*, source> sources_;
    uint64_t source_serial_ = 0;
    std::vector<writer> writers_;

    std::thread worker_; // last: starts once everything above exists
};

WaylandSelection::WaylandSelection(callbacks cb) : thread_(std::make_unique<Thread>(std::move(cb))) {}

WaylandSelection::~WaylandSelection() = default;

void WaylandSelection::set_limits(size_t limit, milliseconds timeout)
{
    thread_->set_limits(limit, timeout);
}

void WaylandSelection::reread(uint64_t serial)
{
    thread_->reread(serial);
}

void WaylandSelection::write(wayland_offering offering)
{
    thread_->write(std::move(offering));
}

} // namespace vell
