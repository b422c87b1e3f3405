#include "app/command_server.h"

#include "core/logging.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vell {

namespace {

void answer(QLocalSocket* s, const QByteArray& line)
{
    s->write(line + "\n");
    s->disconnectFromServer();
}

// One line of lower-case letters: any other byte is refused before it is
// looked at as a word.
bool plain_word(const QByteArray& w)
{
    if (w.isEmpty())
        return false;
    for (char ch : w) {
        if (ch < 'a' || ch > 'z')
            return false;
    }
    return true;
}

bool same_user(QLocalSocket* s)
{
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(int(s->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
        return false;
    return cred.uid == ::getuid();
}

} // namespace

CommandServer::CommandServer(Handler run, QObject* parent)
    : QObject(parent), run_(std::move(run)), server_(new QLocalServer(this))
{
    connect(server_, &QLocalServer::newConnection, this, &CommandServer::accept_all);
}

CommandServer::~CommandServer()
{
    server_->close(); // removes the socket file while the lock is still held
}

bool CommandServer::listening() const
{
    return server_->isListening();
}

CommandServer::start CommandServer::listen(const socket_place& where, std::string* error)
{
    auto fail = [error](std::string why) {
        qCDebug(lcCommands) << "no command socket:" << why.c_str();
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
    // Holding the lock, a socket file can only be a dead copy's.
    const QString path = QString::fromStdString(where.socket);
    QLocalServer::removeServer(path);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(path)) {
        lock_.reset();
        return fail("cannot listen on " + where.socket + ": " + server_->errorString().toStdString());
    }
    // Qt leaves the owner's execute bit set, which a socket has no use for.
    ::chmod(where.socket.c_str(), 0600);
    qCDebug(lcCommands) << "listening on" << path;
    return start::listening;
}

void CommandServer::accept_all()
{
    while (QLocalSocket* s = server_->nextPendingConnection()) {
        connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
        if (clients_ >= max_clients || !same_user(s)) {
            qCDebug(lcCommands) << "connection refused: too many waiting, or another user";
            s->abort();
            s->deleteLater();
            continue;
        }
        ++clients_;
        connect(s, &QObject::destroyed, this, [this] { --clients_; });
        s->setReadBufferSize(max_line + 1);
        auto* deadline = new QTimer(s);
        deadline->setSingleShot(true);
        connect(deadline, &QTimer::timeout, s, [s] {
            qCDebug(lcCommands) << "a client sent no line in time";
            s->abort();
            s->deleteLater();
        });
        deadline->start(line_timeout_ms);
        // Queued: a command that opens a message box runs an event loop of its
        // own, in which the socket may go away; it must not be running inside
        // the socket's own signal then.
        QPointer<QLocalSocket> from(s);
        connect(s, &QLocalSocket::readyRead, this, [this, from] {
            if (from)
                read_line(from);
        }, Qt::QueuedConnection);
        if (s->bytesAvailable() > 0)
            QMetaObject::invokeMethod(this, [this, from] {
                if (from)
                    read_line(from);
            }, Qt::QueuedConnection);
    }
}

void CommandServer::read_line(QLocalSocket* s)
{
    if (!s->canReadLine()) {
        if (s->bytesAvailable() > max_line) {
            qCDebug(lcCommands) << "refused an overlong line";
            disconnect(s, &QLocalSocket::readyRead, this, nullptr);
            answer(s, "refused");
        }
        return;
    }
    disconnect(s, &QLocalSocket::readyRead, this, nullptr);
    if (auto* deadline = s->findChild<QTimer*>())
        deadline->stop();
    QByteArray line = s->readLine(max_line + 2);
    line.chop(1);
    if (!plain_word(line)) {
        qCDebug(lcCommands) << "refused a line that is no word";
        answer(s, "refused");
        return;
    }
    const remote_command* cmd = find_remote_command(line.toStdString());
    if (!cmd) {
        qCDebug(lcCommands) << "refused an unknown command";
        answer(s, "unknown command");
        return;
    }
    qCDebug(lcCommands) << "command" << line;
    // An action that shows a message box runs its own event loop until the
    // box is closed: the client is answered from there rather than kept waiting.
    auto replied = std::make_shared<bool>(false);
    QPointer<QLocalSocket> to(s);
    auto reply = [to, replied](const std::string& text) {
        if (*replied || !to)
            return;
        *replied = true;
        answer(to, text.empty() ? QByteArray("ok") : "ok " + QByteArray::fromStdString(text));
    };
    QTimer::singleShot(0, s, [reply] { reply({}); });
    const std::string text = run_(*cmd);
    reply(text);
}

} // namespace vell
