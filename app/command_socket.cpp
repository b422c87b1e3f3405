#include "app/command_socket.h"

#include "settings/app_paths.h"


#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace vell {

namespace {

std::string env(const char* name)
{
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

std::string file_safe(const std::string& s)
{
    std::string out;
    for (char ch : s) {
        const bool ok = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '-' ||
                        ch == '_' || ch == '.';
        out += ok ? ch : '_';
    }
    return out;
}

// Room left in a socket address once the listener's own temporary folder
// beside the socket ("-XXXXXX/s") is counted.
constexpr size_t max_socket_path = sizeof(sockaddr_un{}.sun_path) - 1 - 9;

} // namespace

std::string display_key()
{
    if (std::string w = env("WAYLAND_DISPLAY"); !w.empty()) {
        // Also given as a full path to the compositor's socket.
        if (size_t slash = w.rfind('/'); slash != std::string::npos)
            w.erase(0, slash + 1);
        w = file_safe(w);
        return w.starts_with("wayland-") ? w : "wayland-" + w;
    }
    std::string x = env("DISPLAY");
    if (x.empty())
        return "nodisplay";
    // ":0" and ":0.0" are one display: the screen number is not part of it.
    if (size_t colon = x.rfind(':'); colon != std::string::npos) {
        if (size_t dot = x.find('.', colon); dot != std::string::npos)
            x.resize(dot);
    }
    return "x11" + file_safe(x);
}

socket_place command_socket_place()
{
    socket_place p;
    const std::string runtime = env("XDG_RUNTIME_DIR");
    if (!runtime.empty() && runtime.front() == '/') {
        p.dir = runtime + "/vellichorandium";
    } else {
        // Not the shared temporary folder: there anyone could take the name first.
        std::string cache = env("XDG_CACHE_HOME");
        if (cache.empty() || cache.front() != '/')
            cache = process_path_env().home + "/.cache";
        p.dir = cache + "/vellichorandium";
    }
    std::string key = display_key();
    if (p.dir.size() + 1 + key.size() + 7 > max_socket_path) {
        uint32_t h = 2166136261u; // FNV-1a: short and the same in every copy
        for (unsigned char ch : key)
            h = (h ^ ch) * 16777619u;
        char buf[16];
        std::snprintf(buf, sizeof buf, "d%08x", h);
        key = buf;
    }
    p.socket = p.dir + "/" + key + ".socket";
    p.lock = p.dir + "/" + key + ".lock";
    return p;
}

std::string make_private_dir(const std::string& dir)
{
    // Missing parents (a fresh ~/.cache) are made owner-only too.
    for (size_t slash = dir.find('/', 1); slash != std::string::npos; slash = dir.find('/', slash + 1))
        ::mkdir(dir.substr(0, slash).c_str(), 0700);
    if (::mkdir(dir.c_str(), 0700) == 0)
        return {};
    if (errno != EEXIST)
        return "cannot create " + dir;
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return dir + " is not a folder";
    if (st.st_uid != ::getuid())
        return dir + " belongs to another user";
    if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0)
        return dir + " is open to other users";
    return {};
}

std::string check_private_dir(const std::string& dir)
{
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0)
        return "no " + dir;
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 022) != 0)
        return dir + " is not a private folder of yours";
    return {};
}

InstanceLock::InstanceLock(const std::string& path)
{
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        busy_ = errno == EWOULDBLOCK;
        ::close(fd_);
        fd_ = -1;
    }
}

InstanceLock::~InstanceLock()
{
    if (fd_ >= 0)
        ::close(fd_);
}

} // namespace vell
