/*
 * Builds the text of a desktop entry and writes it to, or removes it from, the user's autostart
 * path. The Exec line passes through two layers of escaping in a fixed order: each argument is
 * quoted for the Exec key first, then the joined line is escaped as a string value of the file.
 * Writing and removing report failure as a returned sentence, and an empty string means success.
 */
#include "app/autostart.h"

#include <QFile>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <unistd.h>

namespace vell {

std::string autostart_file(const PathEnv& env)
{
    // A relative config_home is ignored just like an empty one, so the result never depends on the
    // working directory through it.
    std::string base = !env.config_home.empty() && env.config_home.front() == '/'
                           ? env.config_home
                           : (env.home.empty() ? std::string("/") : env.home) + "/.config";
    return std::filesystem::path(base + "/autostart/vellichorandium.desktop").lexically_normal().string();
}

std::string exec_argument(std::string_view arg)
{
    constexpr std::string_view reserved = " \t\n\"'\\><~|&;$*?#()`";
    std::string out;
    bool quote = arg.empty() || arg.find_first_of(reserved) != std::string_view::npos;
    if (quote)
        out += '"';
    for (char ch : arg) {
        // These four keep a special meaning even between double quotes. For example a$b becomes
        // "a\$b" here, and escape_value later doubles that backslash in the file.
        if (quote && (ch == '"' || ch == '`' || ch == '$' || ch == '\\'))
            out += '\\';
        if (ch == '%')
            out += '%'; // a field code otherwise
        out += ch;
    }
    if (quote)
        out += '"';
    return out;
}

namespace {

// The escapes of a desktop entry's string values.
std::string escape_value(std::string_view s)
{
    std::string out;
    for (char ch : s) {
        switch (ch) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        default: out += ch;
        }
    }
    return out;
}

} // namespace

std::string autostart_entry(const std::string& program, const std::vector<std::string>& args)
{
    std::string exec = exec_argument(program);
    for (const std::string& a : args)
        exec += ' ' + exec_argument(a);
    // clang-format off
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Vellichorandium\n"
           "Comment=Keeps a history of the clipboard\n"
           "Exec=" + escape_value(exec) + "\n"
           "Icon=vellichorandium\n"
           "Terminal=false\n"
           "Categories=Utility;\n";
    // clang-format on
}

std::string write_autostart(const std::string& file, const std::string& text)
{
    std::string dir = std::filesystem::path(file).parent_path().string() + "/";
    if (std::string why = make_folder(dir); !why.empty())
        return "Cannot use the folder " + dir + ": " + why;
    QSaveFile out(QString::fromStdString(file));
    // QSaveFile writes to a temporary file and renames it on commit, so a failed write leaves an
    // earlier entry as it was.
    if (!out.open(QIODevice::WriteOnly) || out.write(text.data(), qint64(text.size())) != qint64(text.size()) ||
        !out.commit())
        return "Cannot write " + file + ": " + out.errorString().toStdString();
    return {};
}

std::string remove_autostart(const std::string& file)
{
    // A file that is already gone counts as removed, so a second call succeeds too.
    if (::unlink(file.c_str()) != 0 && errno != ENOENT)
        return "Cannot remove " + file + ": " + std::strerror(errno);
    return {};
}

} // namespace vell
