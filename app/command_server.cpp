#include "app/command_server.h"

#include "platform/logging.h"

#include <QByteArray>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

// A plain socket rather than QLocalServer: that would bring Qt Network and,
// through it, Kerberos and proxy libraries into every start of the program.

namespace vell {

namespace {

constexpr int listen_backlog = 50;

// One line of lower-case letters: any other byte is refused before it is
// looked at as a word.
bool plain_word(const QByteArray& w)
{
    if (w.isEmpty())
        return false;
    for (char ch : w) {
        if ((ch < 'a' || ch > 'z') && ch != '-')
            return false;
    }
    return true;
}

bool same_user(int fd)
{
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
        return false;
    return cred.uid == ::getuid();
}

} // namespace

// One accepted connection. Never blocks: a peer that stops reading or writing
// is let go when its second is up.
class CommandServer::Client : public QObject {
    UniqueFd fd_; // first: the notifiers are made on it

public:
    Client(UniqueFd fd, QObject* parent)
        : QObject(parent), fd_(std::move(fd)), reading(fd_.get(), QSocketNotifier::Read, this),
          writing_(fd_.get(), QSocketNotifier::Write, this)
    {
        writing_.setEnabled(false);
        deadline_.setSingleShot(true);
        connect(&deadline_, &QTimer::timeout, this, [this] {
            qCDebug(lcCommands) << "a client was let go after a second of silence";
            drop();
        });
        connect(&writing_, &QSocketNotifier::activated, this, [this] { flush(); });
        deadline_.start(line_timeout_ms);
    }

    int fd() const { return fd_.get(); }
    bool open() const { return fd_.valid(); }

    void stop_reading()
    {
        reading.setEnabled(false);
        deadline_.stop();
    }

    void answer(const QByteArray& line)
    {
        stop_reading();
        out_ = line + '\n';
        flush();
    }

    // Closes at once, so the peer sees the end now; the object goes later, as
    // this may run inside one of its own notifiers.
    void drop()
    {
        if (!fd_.valid())
            return;
        reading.setEnabled(false);
        writing_.setEnabled(false);
        deadline_.stop();
        // Bytes left unread at close reset the connection, and the peer would
        // lose the answer: what came is read first (a bounded amount).
        char rest[4096];
        for (int i = 0; i < 64 && ::recv(fd_.get(), rest, sizeof rest, MSG_DONTWAIT) > 0; ++i) {
        }
        fd_.close();
        deleteLater();
    }

    QByteArray in;
    QSocketNotifier reading;

private:
    void flush()
    {
        while (!out_.isEmpty() && fd_.valid()) {
            const ssize_t n = ::send(fd_.get(), out_.constData(), size_t(out_.size()), MSG_NOSIGNAL);
            if (n > 0) {
                out_.remove(0, n);
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                writing_.setEnabled(true);
                if (!deadline_.isActive())
                    deadline_.start(line_timeout_ms);
                return;
            } else {
                break;
            }
        }
        drop();
    }

    QSocketNotifier writing_;
    QTimer deadline_;
    QByteArray out_;
};

CommandServer::CommandServer(Handler run, QObject* parent) : QObject(parent), run_(std::move(run)) {}

CommandServer::~CommandServer()
{
    // The socket file goes while the lock is still held.
    if (listener_.valid()) {
        accepting_->setEnabled(false);
        listener_.close();
        ::unlink(path_.c_str());
    }
}

CommandServer::start CommandServer::listen(const socket_place& where, std::string* error)
{
    auto fail = [error](std::string why) {
        qCWarning(lcCommands) << "no command socket:" << why.c_str();
        if (error)
            *error = std::move(why);
        return start::failed;
    };
    if (std::string why = make_private_dir(where.dir); !why.empty())
        return fail(why);
    lock_ = std::make_unique<InstanceLock>(where.lock);
    if (!lock_->held()) {
        const bool busy = lock_->busy();
        lock_.reset();
        if (busy) {
            qCDebug(lcCommands) << "another copy owns" << where.socket.c_str();
            return start::other_copy;
        }
        return fail("cannot lock " + where.lock);
    }
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (where.socket.size() >= sizeof addr.sun_path) {
        lock_.reset();
        return fail("cannot listen on " + where.socket + ": the path is too long");
    }
    std::memcpy(addr.sun_path, where.socket.c_str(), where.socket.size() + 1);

    // Holding the lock, a socket file can only be a dead copy's.
    ::unlink(where.socket.c_str());
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    bool bound = false;
    // The folder is this user's alone, so no one else reaches the socket
    // before its mode is narrowed.
    const bool ok = fd.valid() &&
                    (bound = ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) &&
                    ::chmod(where.socket.c_str(), 0600) == 0 && ::listen(fd.get(), listen_backlog) == 0;
    if (!ok) {
        const std::string why = std::strerror(errno);
        if (bound)
            ::unlink(where.socket.c_str());
        lock_.reset();
        return fail("cannot listen on " + where.socket + ": " + why);
    }
    listener_ = std::move(fd);
    path_ = where.socket;
    accepting_ = new QSocketNotifier(listener_.get(), QSocketNotifier::Read, this);
    connect(accepting_, &QSocketNotifier::activated, this, &CommandServer::accept_all);
    qCDebug(lcCommands) << "listening on" << where.socket.c_str();
    return start::listening;
}

void CommandServer::accept_all()
{
    for (;;) {
        UniqueFd conn(::accept4(listener_.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (!conn.valid()) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                // Out of descriptors or memory: the waiting connection would
                // wake us again at once, so pause rather than spin.
                qCDebug(lcCommands) << "cannot accept a connection:" << std::strerror(errno);
                accepting_->setEnabled(false);
                QTimer::singleShot(100, this, [this] { accepting_->setEnabled(true); });
            }
            return;
        }
        if (clients_ >= max_clients || !same_user(conn.get())) {
            qCDebug(lcCommands) << "connection refused: too many waiting, or another user";
            continue;
        }
        ++clients_;
        auto* c = new Client(std::move(conn), this);
        connect(c, &QObject::destroyed, this, [this] { --clients_; });
        connect(&c->reading, &QSocketNotifier::activated, this, [this, c] { take_line(c); });
    }
}

void CommandServer::take_line(Client* c)
{
    char buf[max_line + 1];
    const ssize_t n = ::recv(c->fd(), buf, size_t(max_line + 1 - c->in.size()), 0);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return;
    if (n <= 0) { // gone without a line
        c->drop();
        return;
    }
    c->in.append(buf, n);
    const qsizetype end = c->in.indexOf('\n');
    if (end < 0) {
        if (c->in.size() > max_line) {
            qCDebug(lcCommands) << "refused an overlong line";
            c->answer("refused");
        }
        return;
    }
    c->stop_reading();
    const QByteArray line = c->in.left(end);
    const qsizetype space = line.indexOf(' ');
    const QByteArray word = space < 0 ? line : line.left(space);
    const std::string arg = space < 0 ? std::string() : line.mid(space + 1).toStdString();
    if (!plain_word(word) || word.size() > max_word) {
        qCDebug(lcCommands) << "refused a line that is no word";
        c->answer("refused");
        return;
    }
    const remote_command* cmd = find_remote_command(word.toStdString());
    if (!cmd) {
        qCDebug(lcCommands) << "refused an unknown command";
        c->answer("unknown command");
        return;
    }
    // The picker takes the compositor's activation token; `take-pin` its number.
    const bool arg_ok = cmd->command == Command::pick
                            ? space < 0 || activation_token_ok(arg)
                            : takes_number(*cmd) == (space >= 0) && (space < 0 || parse_item_number(arg));
    if (!arg_ok) {
        qCDebug(lcCommands) << "refused a command without its argument, or with one it does not take";
        c->answer(space < 0 ? "a number is needed" : "refused");
        return;
    }
    qCDebug(lcCommands) << "command" << word;
    // An action that shows a message box runs its own event loop until the
    // box is closed: the client is answered from there rather than kept waiting.
    auto replied = std::make_shared<bool>(false);
    QPointer<Client> to(c);
    auto reply = [to, replied](const command_reply& r) {
        if (*replied || !to || !to->open())
            return;
        *replied = true;
        if (r.refused)
            to->answer(QByteArray::fromStdString(r.text));
        else
            to->answer(r.text.empty() ? QByteArray("ok") : "ok " + QByteArray::fromStdString(r.text));
    };
    // Run from the event loop rather than inside the client's notifier: the
    // client may be deleted in that box's event loop.
    QMetaObject::invokeMethod(
        this,
        [this, cmd, arg, reply, to] {
            const bool pick = cmd->command == Command::pick;
            if (pick && take_token_)
                take_token_(arg);
            if (to)
                QTimer::singleShot(0, to, [reply] { reply({}); });
            reply(run_(*cmd, pick ? std::string() : arg));
        },
        Qt::QueuedConnection);
}

} // namespace vell
