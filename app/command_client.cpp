#include "app/command_client.h"

#include "app/command_line.h"
#include "core/unique_fd.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>

namespace vell {

namespace {

using clock = std::chrono::steady_clock;

enum class link { up, absent, silent };

int ms_left(clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
    return left > 0 ? int(left) : 0;
}

bool wait_for(int fd, short what, clock::time_point deadline)
{
    pollfd p{fd, what, 0};
    for (;;) {
        const int n = ::poll(&p, 1, ms_left(deadline));
        if (n >= 0)
            return n > 0;
        if (errno != EINTR)
            return false;
    }
}

link connect_to(int fd, const std::string& path, clock::time_point deadline)
{
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path)
        return link::absent;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    for (;;) {
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0)
            return link::up;
        if (errno == EINTR)
            continue;
        // A full backlog: the program is there but not taking connections.
        if (errno != EAGAIN)
            return link::absent;
        if (ms_left(deadline) == 0)
            return link::silent;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

bool send_all(int fd, std::string_view data, clock::time_point deadline)
{
    while (!data.empty()) {
        const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n > 0) {
            data.remove_prefix(size_t(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            if (!wait_for(fd, POLLOUT, deadline))
                return false;
        } else {
            return false;
        }
    }
    return true;
}

} // namespace

int send_command(const socket_place& where, std::string_view command, std::ostream& out, std::ostream& err,
                 int timeout_ms)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    const bool dir_there = fs::symlink_status(where.dir, ec).type() != fs::file_type::not_found;
    if (std::string why = dir_there ? check_private_dir(where.dir) : std::string("none"); !why.empty()) {
        if (dir_there)
            err << "vellichorandium: " << why << "\n";
        err << "Vellichorandium is not running\n";
        return 1;
    }
    const clock::time_point deadline = clock::now() + std::chrono::milliseconds(timeout_ms);
    // Non-blocking, so that a program that has stopped cannot hold us past the deadline.
    UniqueFd s(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    const link l = s.valid() ? connect_to(s.get(), where.socket, deadline) : link::absent;
    if (l != link::up) {
        err << (l == link::silent ? "no answer from the running program\n" : "Vellichorandium is not running\n");
        return 1;
    }
    std::string reply;
    if (send_all(s.get(), std::string(command) + "\n", deadline)) {
        // The program closes once it has answered; an answer may run to
        // many lines (the pinned items).
        constexpr size_t max_reply = size_t(64) << 20;
        while (reply.size() <= max_reply) {
            char buf[4096];
            const ssize_t n = ::recv(s.get(), buf, sizeof buf, 0);
            if (n > 0)
                reply.append(buf, size_t(n));
            else if (n == 0 || (errno != EAGAIN && errno != EINTR))
                break;
            else if (errno == EAGAIN && !wait_for(s.get(), POLLIN, deadline))
                break;
        }
    }
    if (!reply.ends_with('\n')) {
        err << "no answer from the running program\n";
        return 1;
    }
    reply.pop_back();
    if (reply == "ok")
        return 0;
    if (reply.starts_with("ok ")) {
        out << reply.substr(3) << "\n";
        return 0;
    }
    err << "the running program refused '" << command << "' (" << reply << ")\n" << short_usage();
    return 2;
}

} // namespace vell
