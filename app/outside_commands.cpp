// Reaching the running program from outside: the command socket, the X11 key
// grabs, and on Wayland sessions the desktop portal's shortcuts.
#include "app/main_form.h"

#include "app/command_server.h"
#include "app/remote_commands.h"
#include "core/logging.h"
#include "platform/clipboard_backend.h"
#include "platform/global_hotkeys.h"
#include "platform/portal_shortcuts.h"
#include "app/session_bus.h"

#include <QDBusConnection>
#include <QSystemTrayIcon>

#include <cstdio>

namespace vell {

void MainForm::start_outside_commands()
{
    commands_ = new CommandServer(
        [this](const remote_command& cmd, const std::string& arg) { return run_command(cmd, arg); }, this);
    commands_->on_activation_token([this](std::string token) { activation_token_ = std::move(token); });
    std::string why;
    const CommandServer::start started = commands_->listen(command_socket_place(), &why);
    if (started == CommandServer::start::failed) {
        std::fprintf(stderr, "vellichorandium: commands from outside are not available: %s\n", why.c_str());
        show_notice("Commands from outside (vellichorandium show, pick, ...) are off: " + why + ".");
    }

    if (!wayland_session())
        start_x11_hotkeys();
    else if (started == CommandServer::start::other_copy || !session_bus_present())
        tell_hotkeys_unbound(); // the first copy has the shortcuts, or there is no portal to ask
    else
        portal_due_ = true; // after the first capture: the bus and the portal are no part of it
}

void MainForm::start_x11_hotkeys()
{
    hotkeys_ = new GlobalHotkeys(this);
    connect(hotkeys_, &GlobalHotkeys::hotkey, this, &MainForm::FormHotKey);
    std::vector<Command> refused = hotkeys_->register_all();
    if (!refused.empty())
        show_message(hotkey_failure_text(refused));
}

// Key grabs through XWayland would fire only while one of our windows has
// focus, so the desktop is asked for the shortcuts instead.
void MainForm::start_portal_shortcuts()
{
    std::vector<portal_shortcut> list;
    for (const remote_command& cmd : remote_commands()) {
        const hotkey_def* h = find_hotkey(cmd.command);
        if (!h)
            continue;
        QString trigger = QStringLiteral("LOGO+CTRL+");
        if (h->shift)
            trigger += QStringLiteral("SHIFT+");
        trigger += QChar(char16_t(h->keysym)); // the letters' keysyms are their ASCII codes
        list.push_back({QString::fromUtf8(cmd.name.data(), qsizetype(cmd.name.size())),
                        QString::fromUtf8(cmd.what.data(), qsizetype(cmd.what.size())), trigger});
    }
    portal_ = new PortalShortcuts(QDBusConnection::sessionBus(), this);
    connect(portal_, &PortalShortcuts::activated, this, [this](const QString& id) {
        // Only the commands bound above: nothing else can come from a shortcut.
        if (const remote_command* cmd = find_remote_command(id.toStdString()); cmd && find_hotkey(cmd->command))
            FormHotKey(cmd->command);
    });
    connect(portal_, &PortalShortcuts::unavailable, this, &MainForm::tell_hotkeys_unbound);
    portal_->bind(std::move(list));
}

// A user who has bound keys in the desktop's settings does not want the same
// box at every start: it comes up once, then goes to standard error only.
void MainForm::tell_hotkeys_unbound()
{
    const std::string text = unbound_hotkeys_text();
    if (!read_hotkey_notice(ini_path_)) {
        std::string plain;
        for (char ch : text) {
            if (ch != '\r')
                plain += ch;
        }
        std::fprintf(stderr, "vellichorandium: %s", plain.c_str());
        return;
    }
    show_notice(text);
    report_ini_failure(write_hotkey_notice(ini_path_, false));
}

command_reply MainForm::run_command(const remote_command& cmd, const std::string& arg)
{
    switch (cmd.command) {
    case Command::show:
    case Command::handover:
        if (!full_mode_) {
            save_window_geometry();
            enter_full_mode();
        } else {
            show();
            raise();
            activateWindow();
        }
        return cmd.command == Command::handover ? paths_.data_dir : std::string();
    case Command::status: return status_line();
    case Command::clear: clear_history(); return {};
    case Command::pin: return pin_selected();
    case Command::pins: return pins_text();
    case Command::take_pin: return take_pin(arg);
    default: FormHotKey(cmd.command); return {};
    }
}

std::string MainForm::status_line() const
{
    auto items = [](int n, const char* what) { return std::to_string(n) + " " + what + (n == 1 ? " item" : " items"); };
    const char* mode = full_mode_ ? "full window" : (tray_icon_ && tray_icon_->isVisible() ? "tray" : "square");
    return std::string("logging ") + (check_enabled_ ? "on" : "off") + ", " +
           items(engine_->history_count(), "history") + ", " + items(engine_->paste_count(), "paste-list") + ", " +
           mode;
}

} // namespace vell
