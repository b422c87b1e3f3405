#pragma once
// The one poll of the Wayland selection's thread: the connection, the reads
// and the transfers being served each add their descriptors and deadlines,
// and after the wait each looks at its own entries.

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace vell {

struct wayland_poll {
    std::vector<pollfd> fds;
    int timeout = -1; // ms; -1: no deadline

    // Where the entry is in fds.
    size_t add(int fd, short events)
    {
        fds.push_back({fd, events, 0});
        return fds.size() - 1;
    }
    short revents(size_t at) const { return at < fds.size() ? fds[at].revents : short(0); }
    // Wakes up by then at the latest.
    void until(std::chrono::steady_clock::time_point t)
    {
        using std::chrono::milliseconds;
        const auto left =
            std::max<long long>(0, std::chrono::ceil<milliseconds>(t - std::chrono::steady_clock::now()).count());
        timeout = timeout < 0 ? int(left) : std::min(timeout, int(left));
    }
    int wait() { return ::poll(fds.data(), nfds_t(fds.size()), timeout); }
};

} // namespace vell
