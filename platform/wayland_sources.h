#pragma once
// The serving side of the Wayland selection's thread: the sources we put on
// the selection, served from memory, and the transfers under way to the
// programs that paste them, each a pipe in the thread's poll.

#include "core/unique_fd.h"
#include "platform/wayland_poll.h"
#include "platform/wayland_selection.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

struct wl_proxy;

namespace vell {

class WaylandConnection;

class WaylandSources {
public:
    // Each source also offers `own_stem` followed by its serial.
    explicit WaylandSources(std::string own_stem);
    WaylandSources(const WaylandSources&) = delete;
    WaylandSources& operator=(const WaylandSources&) = delete;

    // Puts the offering on the selection of a connection that is up.
    void put(WaylandConnection& connection, wayland_offering offering);
    // The offering of our source with that serial; null once it is gone.
    const wayland_offering* offering(uint64_t serial) const;
    // The compositor went: the sources go; transfers under way go on.
    void drop_sources();

    // Adds the transfers under way.
    void prepare(wayland_poll& p);
    // Writes on where the pipes polled in `p` take more.
    void serve(const wayland_poll& p);

private:
    struct source {
        uint64_t serial = 0;
        wayland_offering offering;
    };
    struct writer {
        UniqueFd fd;
        std::shared_ptr<const std::string> bytes;
        size_t at = 0;
    };

    void on_send(wl_proxy* proxy, const char* mime, int32_t fd);
    void on_cancelled(wl_proxy* proxy);
    static void serve_writer(writer& w);

    const std::string own_stem_;
    std::map<wl_proxy*, source> sources_;
    uint64_t source_serial_ = 0;
    std::vector<writer> writers_;
    size_t writers_at_ = 0, writers_polled_ = 0;
};

} // namespace vell
