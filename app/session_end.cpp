#include "app/session_end.h"

#include "app/main_form.h"
#include "app/logging.h"
#include "dump/dump_worker.h"

#include <QEvent>
#include <QGuiApplication>
#include <QSessionManager>
#include <QSocketNotifier>

#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vell {

namespace {

constexpr std::array<int, 3> quit_signals{SIGTERM, SIGINT, SIGHUP};

// A signal handler can reach nothing but a global: the write end of the pipe
// that hands the signal over to the event loop.
int signal_fd = -1;

void on_quit_signal(int)
{
    const int saved = errno;
    char c = 1;
    [[maybe_unused]] ssize_t n = ::write(signal_fd, &c, 1);
    errno = saved;
}

} // namespace

SessionEnd::SessionEnd(MainForm& form) : QObject(&form), form_(form)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pipe_) == 0) {
        signal_fd = pipe_[1];
        auto* notifier = new QSocketNotifier(pipe_[0], QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this, [this] {
            // Drained, or the notifier would fire again and again.
            char buf[64];
            while (::read(pipe_[0], buf, sizeof buf) > 0) {
            }
            qCDebug(lcSession) << "ending on a signal";
            form_.quit_unattended();
        });
        struct sigaction sa {};
        sa.sa_handler = on_quit_signal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        for (int sig : quit_signals)
            ::sigaction(sig, &sa, nullptr);
    }
    // A commit request comes before a logout that may still be cancelled, and
    // with a manual save of the session: the program writes what Quit writes
    // and goes on. The session's end itself stops the event loop.
    connect(qGuiApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager&) {
        qCDebug(lcSession) << "the session asks for its data";
        form_.save_for_session();
    });
    // Anything else that stops the event loop ends the program the same way;
    // the saves are finished here, as no loop will deliver their outcome.
    connect(qGuiApp, &QCoreApplication::aboutToQuit, this, [this] {
        form_.quit_unattended();
        while (form_.dumps_busy()) {
            form_.dump_worker().wait_idle();
            QCoreApplication::sendPostedEvents(&form_, QEvent::MetaCall);
        }
    });
    // The session's end arrives as a Quit event, which the full window would
    // refuse by turning into the square.
    qGuiApp->installEventFilter(this);
}

bool SessionEnd::eventFilter(QObject* watched, QEvent* e)
{
    if (e->type() == QEvent::Quit && watched == qGuiApp && !form_.closed()) {
        qCDebug(lcSession) << "the session ends";
        form_.quit_unattended();
        // The form ends the loop itself once its saves are done.
        return form_.dumps_busy();
    }
    return false;
}

SessionEnd::~SessionEnd()
{
    for (int sig : quit_signals)
        std::signal(sig, SIG_DFL);
    signal_fd = -1;
    for (int fd : pipe_)
        if (fd >= 0)
            ::close(fd);
}

} // namespace vell
