#include "dump/save_dump.h"

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vell {

namespace {

// Owns an open file descriptor; close() reports the final result.
class OpenFile {
public:
    explicit OpenFile(int fd) : fd_(fd) {}
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    ~OpenFile() { close(); }

    int fd() const { return fd_; }
    bool close()
    {
        if (fd_ < 0)
            return true;
        int rc = ::close(fd_);
        fd_ = -1;
        // After EINTR Linux has closed the descriptor; the data may still be lost.
        return rc == 0;
    }

private:
    int fd_;
};

} // namespace

bool save_dump(const std::string& file_name, const entry_list& history,
               const entry_list& paste_list, const std::function<void()>& before_write)
{
    const std::string predecessor = file_name + std::string(predecessor_suffix);

    if (before_write)
        before_write();

    // The new generation goes to a private file beside the target first, so a
    // failed write (a full disk, say) leaves the target and its ".old" alone.
    std::string temp = file_name + ".XXXXXX";
    OpenFile file(::mkostemp(temp.data(), O_CLOEXEC)); // mode 0600
    if (file.fd() < 0)
        return false;
    bool ok;
    {
        FdSink sink(file.fd());
        ok = write_dump(sink, history, paste_list);
    }
    ok = file.close() && ok;

    if (ok) {
        // The results of these two are ignored: a target that could not be
        // moved aside is simply replaced. A folder of that name is never moved.
        ::unlink(predecessor.c_str());
        struct stat st {};
        if (::lstat(file_name.c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
            ::rename(file_name.c_str(), predecessor.c_str());
        ok = ::rename(temp.c_str(), file_name.c_str()) == 0;
    }
    if (!ok)
        ::unlink(temp.c_str());
    return ok;
}

std::optional<DumpLists> load_dump(const std::string& path)
{
    // Non-blocking so that a FIFO given by mistake does not hang the open.
    OpenFile file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.fd() < 0)
        return std::nullopt;
    struct stat st {};
    if (::fstat(file.fd(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0)
        return std::nullopt;
    FdSource source(file.fd(), uint64_t(st.st_size));
    return read_dump(source);
}

} // namespace vell
