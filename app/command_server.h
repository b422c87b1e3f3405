#pragma once
// The running program's end of the command socket. Every connection may send
// one short line, a command's name (`pick` may carry an activation token, a
// command that takes a number its number);
// anything else is refused without effect.

#include "app/command_socket.h"
#include "app/remote_commands.h"
#include "core/unique_fd.h"

#include <QObject>

#include <functional>
#include <memory>
#include <string>

class QSocketNotifier;

namespace vell {

// A command's answer: text for the sender, or why it was refused.
struct command_reply {
    command_reply() = default;
    command_reply(std::string t) : text(std::move(t)) {}
    static command_reply refuse(std::string why)
    {
        command_reply r(std::move(why));
        r.refused = true;
        return r;
    }
    std::string text;
    bool refused = false;
};

class CommandServer : public QObject {
    Q_OBJECT
public:
    // Runs a command on the GUI thread and returns its answer. `arg`: the
    // number of a command that takes one, else empty.
    using Handler = std::function<command_reply(const remote_command&, const std::string& arg)>;

    static constexpr int max_line = 128; // bytes before the line feed
    static constexpr int max_word = 16;  // bytes of the command's name
    static constexpr int line_timeout_ms = 1000;
    static constexpr int max_clients = 16; // connections waiting for their line

    explicit CommandServer(Handler run, QObject* parent = nullptr);
    // Told, just before `pick` runs, the activation token it came with (or
    // an empty one).
    void on_activation_token(std::function<void(std::string)> take) { take_token_ = std::move(take); }
    ~CommandServer() override;

    enum class start { listening, other_copy, failed };
    // Takes the display's socket, replacing one left by a crash. `error` says
    // why on failure.
    start listen(const socket_place& where, std::string* error = nullptr);
    bool listening() const { return listener_.valid(); }

private:
    class Client;
    void accept_all();
    void take_line(Client* c);

    Handler run_;
    std::function<void(std::string)> take_token_;
    UniqueFd listener_;
    QSocketNotifier* accepting_ = nullptr;
    std::string path_;
    std::unique_ptr<InstanceLock> lock_;
    int clients_ = 0;
};

} // namespace vell
