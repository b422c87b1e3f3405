#include "dump/save_dump.h"

#include "dump/batch_decoder.h"

#include "core/logging.h"
#include "core/temp_file.h"
#include "core/unique_fd.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vell {

namespace {

// The former file becomes the predecessor while the target name keeps it: a
// second link first, then the new file renamed over the target, so a crash at
// any point leaves a complete file under the target's name.
void keep_predecessor(const std::string& file_name, const std::string& predecessor)
{
    struct stat st {};
    // A folder of that name is never moved; the rename below then fails.
    if (::lstat(file_name.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
        return;
    if (::unlink(predecessor.c_str()) != 0 && errno != ENOENT)
        qCDebug(lcFiles) << "cannot remove" << predecessor.c_str() << error_text(errno).c_str();
    if (::link(file_name.c_str(), predecessor.c_str()) == 0)
        return;
    // A file system without hard links: moved aside instead, which leaves the
    // target's name empty for a moment.
    qCDebug(lcFiles) << "cannot link" << predecessor.c_str() << error_text(errno).c_str();
    ::rename(file_name.c_str(), predecessor.c_str());
}

} // namespace

bool save_dump(const std::string& file_name, const entry_list& history, const entry_list& paste_list,
               const std::function<void()>& before_write, std::string* error)
{
    const std::string predecessor = file_name + std::string(predecessor_suffix);
    remove_stale_temps(file_name);

    if (before_write)
        before_write();

    // The new generation goes to a private file beside the target first, so a
    // failed write (a full disk, say) leaves the target and its ".old" alone.
    TempFile temp(file_name);
    auto fail = [&](int err) {
        if (error)
            *error = error_text(err);
        qCWarning(lcFiles) << "cannot save" << file_name.c_str() << error_text(err).c_str();
        return false;
    };
    if (!temp.create())
        return fail(errno);
    {
        FdSink sink(temp.fd());
        if (!write_dump(sink, history, paste_list))
            return fail(sink.error() ? sink.error() : EIO);
    }
    if (!temp.sync())
        return fail(errno);
    keep_predecessor(file_name, predecessor);
    if (!temp.rename_to(file_name))
        return fail(errno);
    if (!sync_folder_of(file_name))
        qCDebug(lcFiles) << "cannot flush the folder of" << file_name.c_str() << error_text(errno).c_str();
    if (!temp.close())
        return fail(errno); // the file is in place, but its last bytes may not be
    return true;
}

std::optional<DumpLists> load_dump(const std::string& path)
{
    // Non-blocking so that a FIFO given by mistake does not hang the open.
    UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!file.valid())
        return std::nullopt;
    struct stat st {};
    if (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0)
        return std::nullopt;
    FdSource source(file.get(), uint64_t(st.st_size));
    return read_dump_batched(source);
}

} // namespace vell
