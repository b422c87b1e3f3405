/*
 * Turns the program's arguments into one action and produces the usage, help and version texts.
 * parse_command_line carries nothing out: it returns what to do, together with the command line to
 * send or the error to show. Parsing and both usage texts draw on the same set of remote commands,
 * so a command's name is not repeated here. With no arguments the result is a command_line as
 * default-constructed.
 */
#include "app/command_line.h"

#include "app/remote_commands.h"

#include <algorithm>

namespace vell {

command_line parse_command_line(std::span<const std::string_view> args)
{
    command_line out;
    auto bad = [](std::string error) {
        command_line b;
        b.what = command_line::action::bad;
        b.error = std::move(error);
        return b;
    };
    // Help and version are looked for in a pass of their own, so they win wherever they stand:
    // "foo --help" gives help, not an error about foo.
    for (std::string_view a : args) {
        if (a == "--help" || a == "-h")
            return {command_line::action::help, {}, {}};
        if (a == "--version")
            return {command_line::action::version, {}, {}};
    }
    bool wants_number = false;
    for (std::string_view a : args) {
        // Tested before anything else, so the word after a command that takes a number is judged
        // as that number, not as an option or a second command.
        if (wants_number) {
            if (!parse_item_number(a))
                return bad("'" + out.command + "' needs a number, not '" + std::string(a) + "'");
            // The number joins the command as it was typed, separated by one space, to form the
            // single line that is sent.
            out.command += " " + std::string(a);
            wants_number = false;
            continue;
        }
        if (a.starts_with('-'))
            return bad("unknown option '" + std::string(a) + "'");
        // The action doubles as the mark that a command was already seen.
        if (out.what == command_line::action::send)
            return bad("one command at a time");
        const remote_command* cmd = find_remote_command(a);
        if (!cmd)
            return bad("unknown command '" + std::string(a) + "'");
        out.what = command_line::action::send;
        out.command = std::string(a);
        wants_number = takes_number(*cmd);
    }
    // The arguments ended while a command was still waiting for its number.
    if (wants_number)
        return bad("'" + out.command + "' needs a number");
    return out;
}

std::string short_usage()
{
    std::string text = "usage: vellichorandium [--dir DIR] [--help | --version | COMMAND]\ncommands:";
    for (const remote_command& c : remote_commands())
        text += " " + std::string(c.name);
    return text + "\n";
}

std::string help_text_for(std::string_view socket_path, const AppPaths& paths)
{
    std::string text = "usage: vellichorandium [--dir DIR] [--help | --version | COMMAND]\n"
                       "\n"
                       "Without a command, starts the clipboard history manager, or shows the window\n"
                       "of the copy already running on this display. With one, hands the command to\n"
                       "the running copy and exits: 0 done, 1 not running or no answer, 2 bad usage.\n"
                       "\n"
                       "  --dir DIR  keep the settings, dumps and page file in DIR (made when missing)\n"
                       "\n"
                       "Commands:\n";
    for (const remote_command& c : remote_commands()) {
        std::string name(c.name);
        // Pads names to 10 columns but keeps at least one space before the description: a name of
        // 4 characters gets 6 spaces, one of 12 gets a single space and pushes its description to
        // the right.
        name.resize(std::max<size_t>(name.size() + 1, 10), ' ');
        text += "  " + name + std::string(c.what) + "\n";
    }
    // clang-format off
    text += "\n"
            "Files:\n"
            "  settings: " + paths.ini_path() + "\n"
            "  dumps:    " + paths.data_dir + "*.Vellichorandium\n"
            "  history:  " + paths.data_dir + "history.sqlite3 (Keep_History=0 in the settings keeps none)\n"
            "  page:     " + paths.page_path() + "\n"
            "  commands: " + std::string(socket_path) + "\n";
    // clang-format on
    return text;
}

std::string version_text(std::string_view backend)
{
    return "Vellichorandium 1.2\nclipboard: " + std::string(backend) + "\n";
}

} // namespace vell
