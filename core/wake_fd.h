#pragma once
// Wakes a worker thread that waits in poll() beside other descriptors: an
// eventfd that any thread may write. With std::stop_callback it ends the
// wait when the thread's std::jthread is asked to stop.

#include "core/unique_fd.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace vell {

class WakeFd {
public:
    WakeFd() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

    bool valid() const { return fd_.valid(); }
    int get() const { return fd_.get(); }
    // Any thread: the next poll on get() returns at once.
    void wake() const
    {
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(fd_.get(), &one, sizeof one);
    }
    // The waiting thread: takes back every wake so far.
    void drain() const
    {
        uint64_t count = 0;
        [[maybe_unused]] ssize_t n = ::read(fd_.get(), &count, sizeof count);
    }

private:
    UniqueFd fd_;
};

} // namespace vell
