/*
 * Offers contents held in memory as Wayland selection sources and writes them into the pipes that
 * pasting programs hand over. put registers a source under its proxy; a send event looks that
 * proxy up and starts a writer that shares the bytes, so a transfer can outlive its source. What a
 * pipe does not take at once goes out through prepare and serve, called in that order around one
 * wait.
 */
#include "platform/wayland_sources.h"

#include "platform/data_control.h"
#include "platform/logging.h"
#include "platform/wayland_connection.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace vell {

namespace {

// Pipes of the transfers being served; a reader that stopped reading holds one.
constexpr size_t max_writers = 64;

} // namespace

WaylandSources::WaylandSources(std::string own_stem) : own_stem_(std::move(own_stem)) {}

void WaylandSources::put(WaylandConnection& connection, wayland_offering offering)
{
    wl_proxy* proxy = data_control::create_source(connection.manager(), connection.interfaces());
    static const data_control::source_listener listener{
        [](void* d, wl_proxy* s, const char* mime, int32_t fd) {
            static_cast<WaylandSources*>(d)->on_send(s, mime, fd);
        },
        [](void* d, wl_proxy* s) { static_cast<WaylandSources*>(d)->on_cancelled(s); },
    };
    data_control::listen(proxy, &listener, this);
    source& s = sources_[proxy];
    s.serial = ++source_serial_;
    s.offering = std::move(offering);
    for (const auto& [mime, bytes] : s.offering)
        data_control::offer_type(proxy, mime.c_str());
    data_control::offer_type(proxy, (own_stem_ + std::to_string(s.serial)).c_str());
    // The types go out before this request, since the protocol makes a later offer an error. The
    // source being replaced stays in the map until on_cancelled or drop_sources.
    data_control::set_selection(connection.device(), proxy);
    connection.flush();
}

const wayland_offering* WaylandSources::offering(uint64_t serial) const
{
    for (const auto& [proxy, s] : sources_)
        if (s.serial == serial)
            return &s.offering;
    return nullptr;
}

void WaylandSources::drop_sources()
{
    for (auto& [proxy, s] : sources_)
        data_control::destroy_source(proxy);
    sources_.clear();
}

void WaylandSources::on_send(wl_proxy* proxy, const char* mime, int32_t fd)
{
    // Owns the descriptor before any return: for an unknown proxy or a type outside the offering,
    // such as the stem type, the pipe closes and the reader sees an end with no data.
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

void WaylandSources::serve_writer(writer& w)
{
    while (w.fd.get() >= 0 && w.at < w.bytes->size()) {
        // If a pipe has room for 65536 of 100000 bytes, `at` becomes 65536, the next write gives
        // EAGAIN, and a later call sends the remaining 34464.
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

void WaylandSources::on_cancelled(wl_proxy* proxy)
{
    if (sources_.erase(proxy))
        data_control::destroy_source(proxy);
}

void WaylandSources::prepare(wayland_poll& p)
{
    // Writers that send events add between here and serve lie past this range and have no poll
    // entry, so serve must not look them up.
    writers_at_ = p.fds.size();
    writers_polled_ = writers_.size();
    for (const auto& w : writers_)
        p.add(w.fd.get(), POLLOUT);
}

void WaylandSources::serve(const wayland_poll& p)
{
    for (size_t i = 0; i < writers_polled_; ++i)
        if (p.revents(writers_at_ + i))
            serve_writer(writers_[i]);
    writers_polled_ = 0;
    std::erase_if(writers_, [](const writer& w) { return w.fd.get() < 0; });
}

} // namespace vell
