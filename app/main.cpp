#include "app/command_client.h"
#include "app/command_line.h"
#include "app/main_form.h"
#include "app/session_end.h"
#include "platform/clipboard_backend.h"
#include "app/session_bus.h"

#include <QApplication>

#include <csignal>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Through stdio: iostreams' set-up would stay resident in the running program.
void put(const std::string& text, std::FILE* to)
{
    std::fwrite(text.data(), 1, text.size(), to);
}

} // namespace

int main(int argc, char** argv)
{
    // A command is handed over before anything of the GUI exists.
    std::vector<std::string> all(argv + 1, argv + argc);
    const vell::DirOption dir = vell::take_dir_option(all);
    const std::vector<std::string_view> args(all.begin(), all.end());
    vell::command_line cl = vell::parse_command_line(args);
    if (!dir.error.empty() && cl.what != vell::command_line::action::help)
        cl = {vell::command_line::action::bad, {}, dir.error};
    const vell::PathEnv env = vell::process_path_env();
    switch (cl.what) {
    case vell::command_line::action::help:
        put(vell::help_text_for(vell::command_socket_place().socket, vell::chosen_paths(dir, env)), stdout);
        return 0;
    case vell::command_line::action::version:
        put(vell::version_text(vell::backend_name(vell::choose_clipboard_backend())), stdout);
        return 0;
    case vell::command_line::action::bad:
        put("vellichorandium: " + cl.error + "\n" + vell::short_usage(), stderr);
        return 2;
    case vell::command_line::action::send: {
        std::ostringstream out, err;
        const int status = vell::send_command(vell::command_socket_place(), cl.command, out, err);
        put(out.str(), stdout);
        put(err.str(), stderr);
        return status;
    }
    case vell::command_line::action::run: break;
    }
    // One copy per display: a second start brings up the first one's window.
    std::string said, complaint;
    const std::optional<int> status =
        vell::hand_over(vell::command_socket_place(), vell::chosen_paths(dir, env).data_dir, said, complaint);
    put(said, stdout);
    put(complaint, stderr);
    if (status)
        return *status;
    std::string error;
    std::optional<vell::AppPaths> paths = vell::paths_for_run(dir, env, &error);
    if (!paths) {
        put("vellichorandium: " + error + "\n", stderr);
        return 2;
    }

    // Another program that stops reading what we serve must not end us.
    std::signal(SIGPIPE, SIG_IGN);
    // A file size limit fails the write that passes it instead of ending us.
    std::signal(SIGXFSZ, SIG_IGN);
    const vell::ClipboardBackend backend = vell::choose_clipboard_backend();
    if (backend == vell::ClipboardBackend::none) {
        std::fprintf(stderr, "vellichorandium: no clipboard can be watched here: %s.\n",
                     vell::no_backend_reason().c_str());
        return 1;
    }
    if (backend == vell::ClipboardBackend::x11 && vell::wayland_session())
        std::fprintf(stderr, "vellichorandium: the Wayland compositor offers no data-control; the clipboard is "
                             "watched through the X server, which may not see what Wayland programs copy.\n");
    // The windows stay on the X server (XWayland on a Wayland session) wherever
    // there is one, so the square can stay on top where it was put.
    const bool x_server = backend == vell::ClipboardBackend::x11 || vell::x_server_reachable();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", x_server ? "xcb" : "wayland");
    else if (!x_server && qgetenv("QT_QPA_PLATFORM") == "xcb") {
        // Qt would abort on an X server it cannot reach.
        std::fprintf(stderr, "vellichorandium: the X server at DISPLAY=%s cannot be reached.\n",
                     qEnvironmentVariableIsEmpty("DISPLAY") ? "" : qgetenv("DISPLAY").constData());
        return 1;
    }
    vell::keep_to_session_bus();
    QApplication app(argc, argv);
    QApplication::setApplicationName("Vellichorandium");
    QApplication::setApplicationDisplayName("Vellichorandium");
    QApplication::setQuitOnLastWindowClosed(false);
    vell::MainForm form(std::move(*paths), nullptr, backend);

    // A logout or `kill` ends the program the way Quit does, so the settings
    // and the exit dump are written rather than lost.
    new vell::SessionEnd(form); // the form owns it

    form.FormCreate();
    return app.exec();
}
