/*
 * Writes a file under a temporary name and moves it into place, and clears away such files when
 * their writers are gone. The calls run create, write_all, sync, rename_to, then sync_folder_of:
 * contents reach the disk before the name changes, and the name change is flushed last. The lock
 * taken in create is what remove_stale_temps probes before it deletes anything.
 */
#include "core/temp_file.h"

#include "core/logging.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

namespace vell {

namespace {

constexpr std::string_view temp_suffix = ".XXXXXX";

// Folder and file name: "a" gives "." and "a", "/a" gives "/" and "a", "/x/a" gives "/x" and "a".
std::pair<std::string, std::string> split_path(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return {".", path};
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

bool is_temp_name(std::string_view name, std::string_view base)
{
    // The length test comes first, so the index is in range and exactly six characters follow the
    // dot.
    if (name.size() != base.size() + temp_suffix.size() || !name.starts_with(base) || name[base.size()] != '.')
        return false;
    for (char c : name.substr(base.size() + 1))
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    return true;
}

} // namespace

TempFile::TempFile(const std::string& target) : name_(target + std::string(temp_suffix)) {}

TempFile::~TempFile()
{
    // Before create, name_ is only a pattern; after the rename, the file no longer has that name.
    if (created_ && !renamed_)
        ::unlink(name_.c_str());
}

bool TempFile::create()
{
    // Replaces the six X in name_ in place, so name_ is the real file name from here on.
    fd_ = UniqueFd(::mkostemp(name_.data(), O_CLOEXEC)); // mode 0600
    if (!fd_.valid())
        return false;
    created_ = true;
    ::flock(fd_.get(), LOCK_EX | LOCK_NB);
    return true;
}

bool TempFile::write_all(std::string_view data)
{
    while (!data.empty()) {
        const ssize_t n = ::write(fd_.get(), data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // Nothing written and no error set: errno gets a reason for the caller, and the loop
        // cannot spin.
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        data.remove_prefix(size_t(n));
    }
    return true;
}

bool TempFile::sync()
{
    int rc;
    do
        rc = ::fsync(fd_.get());
    while (rc != 0 && errno == EINTR);
    return rc == 0;
}

bool TempFile::rename_to(const std::string& path)
{
    if (::rename(name_.c_str(), path.c_str()) != 0)
        return false;
    renamed_ = true;
    return true;
}

bool sync_folder_of(const std::string& path)
{
    UniqueFd dir(::open(split_path(path).first.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid())
        return false;
    int rc;
    do
        rc = ::fsync(dir.get());
    while (rc != 0 && errno == EINTR);
    return rc == 0;
}

int remove_stale_temps(const std::string& target)
{
    const auto [folder, base] = split_path(target);
    DIR* d = ::opendir(folder.c_str());
    if (!d)
        return 0;
    int removed = 0;
    while (dirent* ent = ::readdir(d)) {
        if (!is_temp_name(ent->d_name, base))
            continue;
        // Opened without following a link and without waiting on a FIFO.
        UniqueFd f(::openat(::dirfd(d), ent->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        // st describes the file opened, now the one the name leads to just before the unlink.
        struct stat st {
        }, now{};
        if (!f.valid() || ::fstat(f.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
            continue;
        // Held until f closes at the end of this pass, so it covers the check and the unlink
        // below.
        if (::flock(f.get(), LOCK_EX | LOCK_NB) != 0)
            continue; // a writer is still at it
        // Still the same file under that name.
        if (::fstatat(::dirfd(d), ent->d_name, &now, AT_SYMLINK_NOFOLLOW) != 0 || now.st_ino != st.st_ino ||
            now.st_dev != st.st_dev)
            continue;
        if (::unlinkat(::dirfd(d), ent->d_name, 0) == 0) {
            ++removed;
            qCDebug(lcFiles) << "removed stale temporary file" << ent->d_name << "in" << folder.c_str();
        }
    }
    ::closedir(d);
    return removed;
}

std::string error_text(int err)
{
    // Copied into the string at once, as a later strerror call may overwrite its buffer.
    return std::strerror(err);
}

} // namespace vell
