/*
 * Turns command words into Command values and checks the arguments that may travel with them. A
 * lookup walks the table first and then tries the hand-over entry, which is kept apart so that
 * whatever lists the table does not show it. The token and number checks depend on their text
 * alone, and the tables are constants, so there is no state to keep in step.
 */
#include "app/remote_commands.h"

#include <array>
#include <optional>

namespace vell {

namespace {

// The size must match the rows: one row too many does not compile, and one too few leaves an entry
// with an empty name that a lookup of an empty word would match.
constexpr std::array<remote_command, 16> table{{
    {"toggle", Command::toggle_mode, "switch between the full window and the square or tray"},
    {"trim", Command::trim, "trim the clipboard to plain text"},
    {"add", Command::add, "add the clipboard to the paste-list"},
    {"all", Command::put_all, "put the whole paste-list on the clipboard, joined"},
    {"undo", Command::undo, "step back through the history and take the item"},
    {"redo", Command::redo, "step forward through the history and take the item"},
    {"save", Command::save, "save both lists to MANUAL.Vellichorandium"},
    {"delete", Command::delete_and_take, "delete the selected item and take the next"},
    {"logging", Command::toggle_logging, "switch logging off and on"},
    {"pick", Command::pick, "open the picker: type to filter, Enter to take"},
    {"show", Command::show, "bring up the full window"},
    {"status", Command::status, "print logging on/off, the number of items and the mode"},
    {"clear", Command::clear, "empty the history (not the paste-list), also in the store"},
    {"pin", Command::pin, "pin the history's selected item: it never ages out"},
    {"pins", Command::pins, "print the pinned items' captions, numbered"},
    {"take-pin", Command::take_pin, "take-pin N: take the Nth pinned item"},
}};

// Not for the command line: a second start of the program hands over with it.
constexpr remote_command handover{handover_command, Command::handover, "show the full window and name the data folder"};

} // namespace

std::span<const remote_command> remote_commands()
{
    return table;
}

// Names match exactly, case included, so "Pin" finds nothing. The pointer is to a constant of
// static lifetime and may be kept.
const remote_command* find_remote_command(std::string_view name)
{
    for (const remote_command& c : table) {
        if (c.name == name)
            return &c;
    }
    return name == handover.name ? &handover : nullptr;
}

bool activation_token_ok(std::string_view token)
{
    if (token.empty() || token.size() > max_activation_token)
        return false;
    for (char ch : token) {
        // Plain ASCII ranges do not depend on the locale. Spaces, line breaks and the bytes of
        // non-ASCII UTF-8 fail every test here.
        const bool ok = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
                        std::string_view("-_.:/+={}").find(ch) != std::string_view::npos;
        if (!ok)
            return false;
    }
    return true;
}

bool takes_number(const remote_command& cmd)
{
    return cmd.command == Command::take_pin;
}

std::optional<size_t> parse_item_number(std::string_view text)
{
    // Nine digits reach at most 999999999, which fits a 32-bit size_t, so the loop below needs no
    // overflow check.
    if (text.empty() || text.size() > 9)
        return std::nullopt;
    size_t n = 0;
    for (char ch : text) {
        if (ch < '0' || ch > '9')
            return std::nullopt;
        // "12" goes 0 * 10 + 1 = 1, then 1 * 10 + 2 = 12. "0" and "007" pass as 0 and 7, so the
        // range is left to the caller.
        n = n * 10 + size_t(ch - '0');
    }
    return n;
}

std::string unbound_hotkeys_text()
{
    std::string text = "The Win+Ctrl hotkeys are not available on this desktop.\r\n\r\n"
                       "Bind keys to `vellichorandium <command>` in your desktop's keyboard settings.\r\n"
                       "Commands:";
    for (const remote_command& c : table)
        text += " " + std::string(c.name);
    return text + "\r\n";
}

} // namespace vell
