#include "settings/app_paths.h"

#include "settings/settings.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vell {

namespace fs = std::filesystem;

namespace {

std::string folder(const fs::path& p)
{
    std::string s = p.lexically_normal().string();
    if (s.empty() || s.back() != '/')
        s += '/';
    return s;
}

std::string env_value(const char* name)
{
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

// The XDG value when it is an absolute path, else home + fallback.
fs::path base(const std::string& xdg, const std::string& home, const char* fallback)
{
    if (!xdg.empty() && xdg.front() == '/')
        return xdg;
    return fs::path(home.empty() ? "/" : home) / fallback;
}

} // namespace

std::string AppPaths::ini_path() const
{
    return settings_file_path(config_dir);
}

std::string AppPaths::page_path() const
{
    return runtime_dir + std::string(page_file_name);
}

std::string AppPaths::dump_path(std::string_view name) const
{
    if (!name.empty() && name.front() == '/')
        return std::string(name);
    return data_dir + std::string(name);
}

PathEnv process_path_env()
{
    PathEnv env{env_value("HOME"), env_value("XDG_CONFIG_HOME"), env_value("XDG_DATA_HOME"),
                env_value("XDG_RUNTIME_DIR")};
    if (env.home.empty()) {
        long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
        std::string buf(size > 0 ? size_t(size) : 16384, '\0');
        passwd pw{};
        passwd* found = nullptr;
        if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir)
            env.home = found->pw_dir;
    }
    return env;
}

AppPaths user_paths(const PathEnv& env)
{
    AppPaths p;
    p.config_dir = folder(base(env.config_home, env.home, ".config") / app_folder_name);
    p.data_dir = folder(base(env.data_home, env.home, ".local/share") / app_folder_name);
    if (!env.runtime_dir.empty() && env.runtime_dir.front() == '/')
        p.runtime_dir = folder(fs::path(env.runtime_dir) / app_folder_name);
    else
        p.runtime_dir = p.data_dir;
    return p;
}

AppPaths portable_paths(std::string_view dir)
{
    std::error_code ec;
    fs::path abs = fs::absolute(fs::path(dir), ec);
    std::string d = folder(ec ? fs::path(dir) : abs);
    return AppPaths{d, d, d, true};
}

std::string make_folder(const std::string& dir)
{
    // Every missing level is created owner-only; levels that exist keep their mode.
    int last_error = 0;
    for (size_t slash = dir.find('/', 1); slash != std::string::npos; slash = dir.find('/', slash + 1)) {
        std::string prefix = dir.substr(0, slash);
        if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST)
            last_error = errno;
    }
    if (dir.back() != '/' && ::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        last_error = errno;
    // With its closing "/", a file is not a folder here (ENOTDIR).
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0)
        return std::strerror(errno == ENOENT && last_error ? last_error : errno);
    if (::access(dir.c_str(), W_OK | X_OK) != 0)
        return std::strerror(errno);
    return {};
}

namespace {

// The runtime folder may sit in a folder other users share: it is used only
// as a real folder of this user's that no one else can write to (a mode too
// wide is narrowed), else someone else could read or replace the page.
bool private_folder(const std::string& dir)
{
    std::string path = dir;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return false;
    return (st.st_mode & 077) == 0 || ::chmod(path.c_str(), 0700) == 0;
}

} // namespace

FolderProblems make_folders(AppPaths& paths)
{
    FolderProblems problems;
    auto check = [&](const std::string& dir) {
        std::string why = make_folder(dir);
        if (!why.empty())
            problems.messages.push_back("Cannot use the folder " + dir + ": " + why);
        return why.empty();
    };
    problems.config_unusable = !check(paths.config_dir);
    if (paths.data_dir != paths.config_dir)
        check(paths.data_dir);
    if (paths.runtime_dir != paths.data_dir &&
        (!make_folder(paths.runtime_dir).empty() || !private_folder(paths.runtime_dir)))
        paths.runtime_dir = paths.data_dir;
    return problems;
}

DirOption take_dir_option(std::vector<std::string>& args)
{
    DirOption out;
    for (size_t i = 0; i < args.size();) {
        const std::string& a = args[i];
        if (a == "--dir") {
            if (i + 1 >= args.size() || args[i + 1].empty()) {
                out.error = "--dir needs a folder";
                args.erase(args.begin() + long(i), args.begin() + long(std::min(i + 2, args.size())));
                continue;
            }
            out.dir = args[i + 1];
            args.erase(args.begin() + long(i), args.begin() + long(i) + 2);
        } else if (a.starts_with("--dir=")) {
            out.dir = a.substr(6);
            if (out.dir->empty()) {
                out.dir.reset();
                out.error = "--dir needs a folder";
            }
            args.erase(args.begin() + long(i));
        } else {
            ++i;
        }
    }
    return out;
}

AppPaths chosen_paths(const DirOption& dir, const PathEnv& env)
{
    return dir.dir ? portable_paths(*dir.dir) : user_paths(env);
}

std::optional<AppPaths> paths_for_run(const DirOption& opt, const PathEnv& env, std::string* error)
{
    if (!opt.error.empty()) {
        *error = opt.error;
        return std::nullopt;
    }
    if (!opt.dir)
        return user_paths(env);
    AppPaths paths = portable_paths(*opt.dir);
    // A folder that exists but cannot be written is reported by the window, as
    // for the user's folders; one that cannot exist ends the run here.
    std::string why = make_folder(paths.config_dir);
    struct stat st {};
    if (!why.empty() && (::stat(paths.config_dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))) {
        *error = "Cannot use the folder " + paths.config_dir + ": " + why;
        return std::nullopt;
    }
    return paths;
}

} // namespace vell
