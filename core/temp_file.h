#pragma once
// A private file (mode 0600) beside the file it is to replace, filled and then
// renamed over it, so readers see the old contents or the new, never a part.
// Dropped before the rename, it is removed again. While open it holds an
// exclusive lock, which tells remove_stale_temps that its writer is alive.

#include "core/unique_fd.h"

#include <string>
#include <string_view>

namespace vell {

class TempFile {
public:
    // Nothing is created yet; the file will be named target + ".XXXXXX".
    explicit TempFile(const std::string& target);
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile();

    // False with errno set when the file could not be made.
    bool create();
    int fd() const { return fd_.get(); }
    const std::string& name() const { return name_; }

    // Whole buffer; false with errno set.
    bool write_all(std::string_view data);
    // Flushes the contents to the disk; false with errno set.
    bool sync();
    // Renames the file to path; from then on it is no longer removed.
    bool rename_to(const std::string& path);
    // Closes the descriptor and reports a late write error.
    bool close() { return fd_.close(); }

private:
    std::string name_;
    UniqueFd fd_;
    bool created_ = false;
    bool renamed_ = false;
};

// Flushes the folder holding path, so that a rename in it survives a power loss.
bool sync_folder_of(const std::string& path);

// Removes what killed writers left: files named target + "." and six letters
// or digits, regular, owned by this user, and locked by no live writer.
// Returns how many it removed.
int remove_stale_temps(const std::string& target);

// The system's reason for errno value err ("No space left on device").
std::string error_text(int err);

} // namespace vell
