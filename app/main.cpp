#include "app/main_form.h"

#include <QApplication>
#include <QSocketNotifier>

#include <cstdio>
#include <csignal>
#include <string>
#include <vector>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int quit_pipe[2] = {-1, -1};

void on_quit_signal(int)
{
    char c = 1;
    [[maybe_unused]] ssize_t n = ::write(quit_pipe[1], &c, 1);
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string error;
    std::optional<vell::AppPaths> paths = vell::paths_for_run(args, vell::process_path_env(), &error);
    if (!paths) {
        std::fprintf(stderr, "vellichorandium: %s\n", error.c_str());
        return 2;
    }

    // On a Wayland session the clipboard and the key grabs work through XWayland.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        !qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    QApplication::setApplicationName("Vellichorandium");
    QApplication::setApplicationDisplayName("Vellichorandium");
    QApplication::setQuitOnLastWindowClosed(false);
    vell::MainForm form(std::move(*paths));

    // A logout or `kill` ends the program the way Quit does, so the settings
    // and the exit dump are written rather than lost.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, quit_pipe) == 0) {
        auto* notifier = new QSocketNotifier(quit_pipe[0], QSocketNotifier::Read, &form);
        QObject::connect(notifier, &QSocketNotifier::activated, &form, [&form] { form.b_quitClick(); });
        struct sigaction sa{};
        sa.sa_handler = on_quit_signal;
        sigemptyset(&sa.sa_mask);
        for (int sig : {SIGTERM, SIGINT, SIGHUP})
            sigaction(sig, &sa, nullptr);
    }
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &form, [&form] { form.b_quitClick(); });

    form.FormCreate();
    return app.exec();
}
