#pragma once
// Where the running program listens for commands: one socket per display, in a
// folder only this user can enter. A lock held for the program's life tells a
// live socket from one left behind by a crash.

#include <string>

namespace vell {

struct socket_place {
    std::string dir;    // private to this user
    std::string socket; // the command socket
    std::string lock;   // held by the copy that owns the socket
};

// Names the display this process belongs to, safe as part of a file name:
// the Wayland display on a Wayland session, else the X display.
std::string display_key();

// From the environment only; touches no file.
socket_place command_socket_place();

// Creates `dir` (and missing parents) with mode 0700, or accepts an existing one that is a real
// folder of this user's (narrowing its mode to 0700). Empty when fine, else
// what is wrong.
std::string make_private_dir(const std::string& dir);

// Whether an existing `dir` is a real folder of this user's that no one else
// may write to: a socket found elsewhere may be anyone's. Empty when fine.
std::string check_private_dir(const std::string& dir);

// An exclusive lock on a file, held until destruction. The kernel drops it
// when the process dies, however it dies.
class InstanceLock {
public:
    explicit InstanceLock(const std::string& path);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;
    bool held() const { return fd_ >= 0; }
    // Held by another process (rather than not to be had at all).
    bool busy() const { return busy_; }

private:
    int fd_ = -1;
    bool busy_ = false;
};

} // namespace vell
