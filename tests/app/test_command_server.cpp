// The command socket's listening end in this process, with raw sockets as
// clients: what it does with connections that wait, and answers given while
// an action runs an event loop of its own.

#include "app/command_server.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace vell;

namespace {

QCoreApplication& app()
{
    static int argc = 1;
    static char name[] = "test_command_server";
    static char* argv[] = {name, nullptr};
    static QCoreApplication a(argc, argv);
    return a;
}

int connect_to(const std::string& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// What a client has been sent so far, and whether the server has closed it.
struct Seen {
    std::string text;
    bool closed = false;
};

Seen peek(int fd)
{
    Seen s;
    char buf[256];
    for (;;) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0) {
            s.text.append(buf, size_t(n));
            continue;
        }
        s.closed = n == 0;
        return s;
    }
}

// Runs the event loop until `done` or 10 s.
template <class F>
bool spin_until(F done)
{
    QDeadlineTimer limit(10000);
    while (!done()) {
        if (limit.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

socket_place place_in(const QTemporaryDir& dir)
{
    const std::string d = dir.path().toStdString() + "/s";
    return {d, d + "/x.socket", d + "/x.lock"};
}

TEST(CommandServer, WaitingConnectionsAreCappedAndLetGo)
{
    app();
    QTemporaryDir dir;
    const socket_place where = place_in(dir);
    int ran = 0;
    {
        CommandServer server([&](const remote_command&, const std::string&) -> command_reply {
            ++ran;
            return std::string("fine");
        });
        ASSERT_EQ(server.listen(where), CommandServer::start::listening);
        struct stat st {};
        ASSERT_EQ(::stat(where.socket.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);

        // A second server on the same place sees the first one's lock.
        CommandServer other([](const remote_command&, const std::string&) -> command_reply { return {}; });
        EXPECT_EQ(other.listen(where), CommandServer::start::other_copy);

        std::vector<int> waiting;
        for (int i = 0; i <= CommandServer::max_clients; ++i) {
            waiting.push_back(connect_to(where.socket));
            ASSERT_GE(waiting.back(), 0);
        }
        // Timers only fire while this loop runs, so none of these can have
        // timed out yet when the last is turned away.
        const int extra = waiting.back();
        waiting.pop_back();
        ASSERT_TRUE(spin_until([&] { return peek(extra).closed; }));
        for (int fd : waiting) {
            const Seen s = peek(fd);
            EXPECT_FALSE(s.closed);
            EXPECT_EQ(s.text, "");
        }
        ::close(extra);

        // One of them still may send its line...
        ASSERT_EQ(::write(waiting[0], "status\n", 7), 7);
        Seen answered;
        ASSERT_TRUE(spin_until([&] {
            const Seen s = peek(waiting[0]);
            answered.text += s.text;
            return s.closed;
        }));
        EXPECT_EQ(answered.text, "ok fine\n");
        EXPECT_EQ(ran, 1);

        // ...and the silent ones are let go, which makes room again.
        for (int fd : std::vector<int>(waiting.begin() + 1, waiting.end())) {
            EXPECT_TRUE(spin_until([&] { return peek(fd).closed; }));
            ::close(fd);
        }
        ::close(waiting[0]);
        const int late = connect_to(where.socket);
        ASSERT_GE(late, 0);
        ASSERT_EQ(::write(late, "trim\n", 5), 5);
        Seen late_answer;
        ASSERT_TRUE(spin_until([&] {
            const Seen s = peek(late);
            late_answer.text += s.text;
            return s.closed;
        }));
        EXPECT_EQ(late_answer.text, "ok fine\n");
        ::close(late);
    }
    // Gone with its server, and the place can be taken again.
    EXPECT_NE(::access(where.socket.c_str(), F_OK), 0);
    CommandServer again([](const remote_command&, const std::string&) -> command_reply { return {}; });
    EXPECT_EQ(again.listen(where), CommandServer::start::listening);
}

// An action that puts up a message box runs an event loop until it is closed:
// the client has its answer meanwhile, and only once.
TEST(CommandServer, AnsweredWhileTheActionRunsItsOwnLoop)
{
    app();
    QTemporaryDir dir;
    const socket_place where = place_in(dir);
    int fd = -1;
    Seen during;
    CommandServer server([&](const remote_command&, const std::string&) -> command_reply {
        spin_until([&] {
            const Seen s = peek(fd);
            during.text += s.text;
            during.closed = s.closed;
            return s.closed;
        });
        return std::string("late text");
    });
    ASSERT_EQ(server.listen(where), CommandServer::start::listening);
    fd = connect_to(where.socket);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "save\n", 5), 5);
    ASSERT_TRUE(spin_until([&] { return during.closed; }));
    EXPECT_EQ(during.text, "ok\n");
    QCoreApplication::processEvents();
    EXPECT_EQ(peek(fd).text, "");
    ::close(fd);
}

// A line too long, or never ended, is answered "refused" and the connection
// ends cleanly: the bytes not read must not turn the end into a reset that
// takes the answer with it.
TEST(CommandServer, OverlongLinesAreRefusedWithoutAReset)
{
    app();
    QTemporaryDir dir;
    const socket_place where = place_in(dir);
    CommandServer server([](const remote_command&, const std::string&) { return command_reply{}; });
    ASSERT_EQ(server.listen(where), CommandServer::start::listening);
    for (size_t length : {size_t(65), size_t(100), size_t(4000)}) {
        SCOPED_TRACE(length);
        const int fd = connect_to(where.socket);
        ASSERT_GE(fd, 0);
        const std::string line = std::string(length, 's') + "\n";
        ASSERT_EQ(::write(fd, line.data(), line.size()), ssize_t(line.size()));
        std::string got;
        int error = 0;
        ASSERT_TRUE(spin_until([&] {
            char buf[256];
            const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
            if (n > 0)
                got.append(buf, size_t(n));
            else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
                error = errno;
            return n == 0 || error != 0;
        }));
        EXPECT_EQ(error, 0) << std::strerror(error);
        EXPECT_EQ(got, "refused\n");
        ::close(fd);
    }
}

} // namespace
