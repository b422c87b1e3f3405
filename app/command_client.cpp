#include "app/command_client.h"

#include "app/command_line.h"

#include <QDeadlineTimer>
#include <QLocalSocket>

#include <filesystem>

namespace vell {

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
    QDeadlineTimer deadline(timeout_ms);
    QLocalSocket s;
    s.connectToServer(QString::fromStdString(where.socket));
    if (!s.waitForConnected(int(deadline.remainingTime()))) {
        if (s.error() == QLocalSocket::SocketTimeoutError) {
            err << "no answer from the running program\n";
        } else {
            err << "Vellichorandium is not running\n";
        }
        return 1;
    }
    s.write(QByteArray(command.data(), qsizetype(command.size())) + "\n");
    QByteArray reply;
    while (!reply.endsWith('\n')) {
        if (s.bytesAvailable() == 0 && !s.waitForReadyRead(int(deadline.remainingTime())))
            break;
        reply += s.read(4096);
        if (reply.size() > 4096)
            break;
    }
    if (!reply.endsWith('\n')) {
        err << "no answer from the running program\n";
        return 1;
    }
    reply.chop(1);
    if (reply == "ok")
        return 0;
    if (reply.startsWith("ok ")) {
        out << reply.mid(3).toStdString() << "\n";
        return 0;
    }
    err << "the running program refused '" << command << "' (" << reply.toStdString() << ")\n" << short_usage();
    return 2;
}

} // namespace vell
