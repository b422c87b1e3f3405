/*
 * Sends one line to the running program over a Unix socket and turns its answer into messages and
 * an exit status. exchange_line makes the whole trip, from checking the folder through connecting
 * and sending to reading until the other end closes, against a single deadline. Its callers rely
 * on the difference between absent, where no program could be reached, and silent, where one was
 * there but gave no complete answer. send_command reports both as failures, while hand_over takes
 * absent as leave to start.
 */
#include "app/command_client.h"

#include "app/command_line.h"
#include "app/remote_commands.h"
#include "core/unique_fd.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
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

// The reply is filled only when the state is answered.
struct exchange_result {
    enum { answered, absent, silent } state;
    std::string reply;
};

// Never goes below zero, because poll takes a negative timeout as waiting forever.
int ms_left(clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
    return left > 0 ? int(left) : 0;
}

// After a signal the wait resumes with only the time that is left, so repeated signals cannot
// stretch the deadline. True may also mean an error or a hang-up on the socket; the send or recv
// that follows finds that out.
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
    // Equal length is refused too, because the terminating zero must fit: with the 108 bytes Linux
    // gives sun_path, the longest path is 107.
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
        // A refused connect leaves nothing that poll could wait for, so the attempt is repeated
        // after a short sleep until the deadline.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

bool send_all(int fd, std::string_view data, clock::time_point deadline)
{
    while (!data.empty()) {
        // MSG_NOSIGNAL makes a closed connection an error return; otherwise SIGPIPE would end this
        // process.
        const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n > 0) {
            // A send may take only part of the data; the rest goes out in the next round.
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

// One line to the running program and its answer, without the line feed.
exchange_result exchange_line(const socket_place& where, std::string_view line, std::string& err, int timeout_ms)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    const bool dir_there = fs::symlink_status(where.dir, ec).type() != fs::file_type::not_found;
    // A missing folder just means that no program runs, so "none" only marks the case and is not
    // printed. A folder that exists but fails the check is reported in err, and the socket in it
    // is not tried.
    if (std::string why = dir_there ? check_private_dir(where.dir) : std::string("none"); !why.empty()) {
        if (dir_there)
            err += "vellichorandium: " + why + "\n";
        return {exchange_result::absent, {}};
    }
    // Taken once, so that connecting, sending and reading share timeout_ms instead of each having
    // it in full.
    const clock::time_point deadline = clock::now() + std::chrono::milliseconds(timeout_ms);
    // Non-blocking, so that a program that has stopped cannot hold us past the deadline.
    UniqueFd s(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    const link l = s.valid() ? connect_to(s.get(), where.socket, deadline) : link::absent;
    if (l != link::up)
        return {l == link::silent ? exchange_result::silent : exchange_result::absent, {}};
    std::string reply;
    if (send_all(s.get(), std::string(line) + "\n", deadline)) {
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
    // The final line feed proves that the answer arrived whole. An empty or cut-off one counts as
    // silent, while "ok\n" becomes "ok".
    if (!reply.ends_with('\n'))
        return {exchange_result::silent, {}};
    reply.pop_back();
    return {exchange_result::answered, std::move(reply)};
}

} // namespace

int send_command(const socket_place& where, std::string_view command, std::ostream& out, std::ostream& err,
                 int timeout_ms)
{
    // A compositor lets the window that the picker opens take the keyboard
    // with the token it gave us for the key binding that ran this.
    std::string line(command);
    if (const char* token = std::getenv("XDG_ACTIVATION_TOKEN"); command == "pick" && token) {
        // A token that fails the check is left out, and the command is still sent without it.
        if (activation_token_ok(token))
            line += std::string(" ") + token;
    }
    std::string why;
    const exchange_result r = exchange_line(where, line, why, timeout_ms);
    err << why;
    if (r.state != exchange_result::answered) {
        err << (r.state == exchange_result::silent ? "no answer from the running program\n"
                                                   : "Vellichorandium is not running\n");
        return 1;
    }
    const std::string& reply = r.reply;
    if (reply == "ok")
        return 0;
    // Whatever follows the three characters of "ok " is the answer to print, so "ok abc" prints
    // abc.
    if (reply.starts_with("ok ")) {
        out << reply.substr(3) << "\n";
        return 0;
    }
    err << "the running program refused '" << command << "' (" << reply << ")\n" << short_usage();
    return 2;
}

std::optional<int> hand_over(const socket_place& where, const std::string& data_dir, std::string& out, std::string& err,
                             int timeout_ms)
{
    const clock::time_point start = clock::now();
    const exchange_result r = exchange_line(where, handover_command, err, timeout_ms);
    if (r.state == exchange_result::absent)
        return std::nullopt;
    if (r.state == exchange_result::answered && !r.reply.starts_with("ok ")) {
        // A copy of an earlier version, which knows only `show`.
        const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(clock::now() - start);
        // The second question gets only what the first left over: 300 ms spent of 1000 leaves 700.
        // The caller's max keeps it at 1 or more.
        const int left = timeout_ms - int(spent.count());
        if (exchange_line(where, "show", err, std::max(left, 1)).reply == "ok") {
            out += "Vellichorandium already runs on this display; its window is shown.\n";
            return 0;
        }
    }
    if (r.state == exchange_result::silent || !r.reply.starts_with("ok ")) {
        // A second copy would record every copy twice and find the hotkeys taken.
        err += std::string("vellichorandium: a copy already runs on this display but ") +
               (r.state == exchange_result::silent ? "did not answer within a second" : "refused to show its window") +
               "; not starting another\n";
        return 1;
    }
    const std::string theirs = r.reply.substr(3);
    auto same_folder = [](std::string a, std::string b) {
        // Trailing slashes are dropped because paths with and without one compare as different; a
        // lone "/" is kept.
        for (std::string* p : {&a, &b})
            while (p->size() > 1 && p->ends_with('/'))
                p->pop_back();
        std::error_code ec1, ec2;
        // weakly_canonical resolves links and also accepts a path whose last parts do not exist.
        // If either side fails, the trimmed strings are compared instead.
        const auto ca = std::filesystem::weakly_canonical(a, ec1);
        const auto cb = std::filesystem::weakly_canonical(b, ec2);
        return !ec1 && !ec2 ? ca == cb : a == b;
    };
    out += "Vellichorandium already runs on this display; its window is shown.\n";
    if (!same_folder(theirs, data_dir))
        out += "It keeps its files in " + theirs + ", not in " + data_dir + ".\n";
    return 0;
}

} // namespace vell
