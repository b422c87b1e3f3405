#pragma once
// The system-wide Win+Ctrl hotkeys, as passive key grabs on the X11 root
// window. A press of a held combination arrives as hotkey(command) on the GUI thread.

#include "core/command.h"

#include <QAbstractNativeEventFilter>
#include <QObject>

#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <vector>

struct xcb_connection_t;

namespace vell {

struct hotkey_def {
    Command command;
    bool shift;       // Win+Ctrl+Shift instead of Win+Ctrl
    uint32_t keysym;  // X keysym of the key (the lower-case letter)
    const char* name; // as listed when the key cannot be registered
};

// All of them, in the order they are registered and listed.
std::span<const hotkey_def> hotkey_table();
// The hotkey of a command; nullptr when it has none.
const hotkey_def* find_hotkey(Command command);

// The start-up message for the refused commands: "Can`t register:", a blank
// line and one name per line in table order, every line ending in CR LF.
// Empty when nothing was refused.
std::string hotkey_failure_text(std::span<const Command> refused);

class GlobalHotkeys : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    explicit GlobalHotkeys(QObject* parent = nullptr);
    // Releases the grabs; the program itself keeps them until it exits.
    ~GlobalHotkeys() override;
    GlobalHotkeys(const GlobalHotkeys&) = delete;
    GlobalHotkeys& operator=(const GlobalHotkeys&) = delete;

    // Grabs every hotkey in table order and returns the commands whose keys
    // could not be had, in table order. Without an X11 connection all are refused.
    std::vector<Command> register_all();

    bool nativeEventFilter(const QByteArray& event_type, void* message, qintptr* result) override;

signals:
    void hotkey(vell::Command command);

private:
    struct held_key {
        Command command;
        uint8_t keycode;
        uint16_t modifiers; // without the lock modifiers
    };

    void ungrab_all();
    void post_next();
    void deliver_next();

    xcb_connection_t* conn_ = nullptr;
    uint32_t root_ = 0;
    uint16_t lock_mask_ = 0; // CapsLock and NumLock: ignored on a press
    std::vector<uint16_t> lock_variants_;
    std::vector<held_key> held_;
    std::deque<Command> pending_; // pressed, not yet delivered
};

} // namespace vell
