#include "platform/wayland_selection.h"

#include "core/wake_fd.h"
#include "platform/data_control.h"
#include "platform/logging.h"
#include "platform/wayland_connection.h"
#include "platform/wayland_poll.h"
#include "platform/wayland_reader.h"
#include "platform/wayland_sources.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <optional>
#include <random>
#include <stop_token>
#include <thread>

namespace vell {

namespace {

// Sent by every source of ours, followed by a serial, so that our own
// selection is known when it comes back and is not read over a pipe.
constexpr const char* own_type_stem = "application/x-vellichorandium-source-";

std::string make_own_stem()
{
    std::random_device random;
    char stem[64];
    std::snprintf(stem, sizeof stem, "%s%08x%08x-", own_type_stem, random(), random());
    return stem;
}

} // namespace

data_control_manager WaylandSelection::probe(std::chrono::milliseconds timeout)
{
    return WaylandConnection::probe(timeout);
}

// The thread: the requests from other threads, and the one poll loop that
// the connection, the reading and the serving add their descriptors to.
class WaylandSelection::Thread {
public:
    explicit Thread(callbacks cb)
        : cb_(std::move(cb)), own_stem_(make_own_stem()),
          reader_(
              cb_, own_stem_, [this](uint64_t serial) { return sources_.offering(serial); }, connection_),
          sources_(own_stem_)
    {
        // A reader that goes away while being served must cost only its own pipe.
        std::signal(SIGPIPE, SIG_IGN);
        worker_ = std::jthread([this](std::stop_token stop) { run(stop); });
    }

    void set_limits(size_t limit, std::chrono::milliseconds timeout)
    {
        reader_.set_limits({limit, timeout});
        wake_.wake();
    }

    void reread(uint64_t serial)
    {
        {
            std::lock_guard lock(mutex_);
            reread_ = serial;
        }
        wake_.wake();
    }

    void write(wayland_offering offering)
    {
        {
            std::lock_guard lock(mutex_);
            next_write_ = std::move(offering);
        }
        wake_.wake();
    }

private:
    void run(std::stop_token stop)
    {
        const std::stop_callback on_stop(stop, [this] { wake_.wake(); });
        while (!stop.stop_requested()) {
            std::optional<wayland_offering> to_write;
            std::optional<uint64_t> again;
            {
                std::lock_guard lock(mutex_);
                to_write = std::exchange(next_write_, std::nullopt);
                again = std::exchange(reread_, std::nullopt);
            }
            if (!connection_.up() && connection_.retry_due())
                connect();
            if (again)
                reader_.reread(*again);
            if (to_write)
                put(std::move(*to_write));
            wait_once();
            if (connection_.lost() && disconnect())
                qCDebug(lcWayland) << "lost the Wayland compositor";
        }
        disconnect();
    }

    void wait_once()
    {
        wayland_poll p;
        const size_t wake_at = p.add(wake_.get(), POLLIN);
        if (!connection_.prepare(p))
            return;
        reader_.prepare(p);
        sources_.prepare(p);
        if (p.wait() < 0 && errno != EINTR) {
            connection_.cancel();
            return;
        }
        if (p.revents(wake_at) & POLLIN)
            wake_.drain();
        connection_.dispatch(p);
        reader_.serve(p);
        sources_.serve(p);
        reader_.expire();
    }

    void connect()
    {
        static const data_control::device_listener listener{
            [](void* d, wl_proxy*, wl_proxy* o) { static_cast<Thread*>(d)->reader_.on_data_offer(o); },
            [](void* d, wl_proxy*, wl_proxy* o) { static_cast<Thread*>(d)->reader_.on_selection(o); },
            [](void* d, wl_proxy*) { static_cast<Thread*>(d)->connection_.lose(); },
            [](void* d, wl_proxy*, wl_proxy* o) { static_cast<Thread*>(d)->reader_.on_primary_selection(o); },
        };
        if (!connection_.connect(&listener, this))
            return;
        // Some compositors tell nothing of a selection that holds nothing: no
        // selection by the answer to the first roundtrip is an empty clipboard.
        const uint64_t seen = reader_.serial();
        if (seen == 0 && connection_.roundtrip(std::chrono::milliseconds(2000)) && reader_.serial() == seen) {
            qCDebug(lcWayland) << "no selection reported at start: the clipboard is empty";
            reader_.on_selection(nullptr);
        }
        if (cb_.connected)
            cb_.connected(true);
    }

    // True when the connection had been made.
    bool disconnect()
    {
        if (!connection_.up())
            return false;
        reader_.drop_all();
        sources_.drop_sources();
        if (!connection_.disconnect())
            return false;
        if (cb_.connected)
            cb_.connected(false);
        return true;
    }

    void put(wayland_offering offering)
    {
        if (!connection_.device()) {
            qCDebug(lcWayland) << "no compositor connection: the write is dropped";
            reader_.empty_without_compositor();
            return;
        }
        sources_.put(connection_, std::move(offering));
    }

    callbacks cb_;
    const std::string own_stem_;
    WaylandConnection connection_;
    WaylandReader reader_;
    WaylandSources sources_;
    WakeFd wake_;

    std::mutex mutex_;
    std::optional<uint64_t> reread_;
    std::optional<wayland_offering> next_write_;

    std::jthread worker_; // last: starts once everything above exists, stops and joins first
};

WaylandSelection::WaylandSelection(callbacks cb) : thread_(std::make_unique<Thread>(std::move(cb))) {}

WaylandSelection::~WaylandSelection() = default;

void WaylandSelection::set_limits(size_t limit, std::chrono::milliseconds timeout)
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
