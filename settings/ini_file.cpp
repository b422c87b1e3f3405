#include "settings/ini_file.h"

#include "settings/ini_text.h"

#include "core/unique_fd.h"

#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <new>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace vell {
namespace {

// A settings file has no business being this large; a larger file is
// treated as unreadable rather than read into memory.
constexpr size_t max_file_size = size_t(64) << 20;


bool is_regular(int fd)
{
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

// The whole file from offset 0, or nothing when it cannot be read or is too large.
std::optional<std::string> read_all(int fd)
{
    try {
        std::string data;
        char buf[65536];
        off_t offset = 0;
        for (;;) {
            ssize_t n = ::pread(fd, buf, sizeof buf, offset);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return std::nullopt;
            }
            if (n == 0)
                return data;
            if (data.size() + size_t(n) > max_file_size)
                return std::nullopt;
            data.append(buf, size_t(n));
            offset += n;
        }
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

bool write_at(int fd, std::string_view data, size_t offset)
{
    while (!data.empty()) {
        ssize_t n = ::pwrite(fd, data.data(), data.size(), off_t(offset));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            return false;
        data.remove_prefix(size_t(n));
        offset += size_t(n);
    }
    return true;
}

// Turns the file's content from old_text into new_text in place. The file is
// never truncated before the new content is complete, and space for a longer
// file is taken beyond the old end first, so a full disk leaves the old
// content as it was.
bool replace_content(int fd, std::string_view old_text, std::string_view new_text)
{
    size_t same = 0;
    while (same < old_text.size() && same < new_text.size() && old_text[same] == new_text[same])
        ++same;
    auto restore = [&] {
        write_at(fd, old_text.substr(same), same);
        while (::ftruncate(fd, off_t(old_text.size())) != 0 && errno == EINTR) {
        }
    };

    if (new_text.size() > old_text.size()) {
        if (!write_at(fd, new_text.substr(old_text.size()), old_text.size())) {
            while (::ftruncate(fd, off_t(old_text.size())) != 0 && errno == EINTR) {
            }
            return false;
        }
        if (same < old_text.size() && !write_at(fd, new_text.substr(same, old_text.size() - same), same)) {
            restore();
            return false;
        }
        return true;
    }
    if (same < new_text.size() && !write_at(fd, new_text.substr(same), same)) {
        restore();
        return false;
    }
    if (new_text.size() < old_text.size()) {
        int rc;
        do
            rc = ::ftruncate(fd, off_t(new_text.size()));
        while (rc != 0 && errno == EINTR);
        if (rc != 0) {
            restore();
            return false;
        }
    }
    return true;
}

bool write_assignments(const std::string& path, std::string_view section, std::span<const IniAssignment> values)
{
    if (!ini_valid_section_name(section))
        return false;
    for (const IniAssignment& a : values)
        if (!ini_valid_key_name(a.key))
            return false;

    // O_NONBLOCK: a FIFO in the file's place must not hang the program.
    constexpr int flags = O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    // Nothing but a regular file is ever opened for writing: opening a device
    // can have effects of its own.
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
        return false;
    // A file made here and then left unwritten is removed again.
    bool created = false;
    int raw = ::open(path.c_str(), flags | O_NOFOLLOW);
    if (raw < 0 && errno == ELOOP) {
        // A link is followed only when it is this user's own, as the kernel's
        // protected-symlinks rule does in shared folders: a link that someone
        // else put there must not make the program write wherever it points.
        struct stat target {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode) || st.st_uid != ::geteuid() ||
            ::stat(path.c_str(), &target) != 0 || !S_ISREG(target.st_mode))
            return false;
        raw = ::open(path.c_str(), flags);
    } else if (raw < 0 && errno == ENOENT) {
        raw = ::open(path.c_str(), flags | O_CREAT | O_EXCL, 0666);
        created = raw >= 0;
        if (raw < 0 && errno == EEXIST)
            raw = ::open(path.c_str(), flags | O_NOFOLLOW);
    }
    UniqueFd fd(raw);
    if (!fd.valid() || !is_regular(fd.get()))
        return false;
    // Another copy of the program may be writing the same file.
    ::flock(fd.get(), LOCK_EX);

    bool ok = false;
    try {
        if (auto old_text = read_all(fd.get())) {
            std::string new_text = ini_set_values(*old_text, section, values);
            ok =
                new_text == *old_text || (replace_content(fd.get(), *old_text, new_text) && ::fdatasync(fd.get()) == 0);
        }
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    ok = fd.close() && ok;
    if (!ok && created)
        ::unlink(path.c_str());
    return ok;
}

std::optional<std::string> read_file(const std::string& path)
{
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd.valid() || !is_regular(fd.get()))
        return std::nullopt;
    return read_all(fd.get());
}

} // namespace

std::optional<int32_t> parse_profile_integer(std::string_view text)
{
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    int base = 10;
    if (text.starts_with('$')) {
        base = 16;
        text.remove_prefix(1);
    } else if (text.starts_with("0x") || text.starts_with("0X")) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty())
        return std::nullopt;
    // from_chars takes neither a sign nor a prefix here, so what is left must be
    // digits only; it reports a value beyond 64 bits as out of range.
    uint64_t magnitude = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    if (base == 16) {
        if (magnitude > 0xFFFFFFFFull)
            return std::nullopt;
        uint32_t bits = uint32_t(magnitude);
        if (negative)
            bits = 0u - bits;
        return int32_t(bits);
    }
    if (magnitude > (negative ? 0x80000000ull : 0x7FFFFFFFull))
        return std::nullopt;
    return negative ? int32_t(-int64_t(magnitude)) : int32_t(magnitude);
}

std::optional<std::string> IniFile::read_string(std::string_view section, std::string_view key) const
{
    try {
        auto content = read_file(path_);
        if (!content)
            return std::nullopt;
        auto value = ini_find_value(*content, section, key);
        if (!value)
            return std::nullopt;
        return std::string(*value);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

int32_t IniFile::read_integer(std::string_view section, std::string_view key, int32_t def) const
{
    auto text = read_string(section, key);
    if (!text)
        return def;
    return parse_profile_integer(*text).value_or(def);
}

bool IniFile::read_bool(std::string_view section, std::string_view key, bool def) const
{
    return read_integer(section, key, def ? 1 : 0) != 0;
}

bool IniFile::write_integer(std::string_view section, std::string_view key, int32_t value)
{
    return write_integers(section, {{key, value}});
}

bool IniFile::write_bool(std::string_view section, std::string_view key, bool value)
{
    return write_integers(section, {{key, value ? 1 : 0}});
}

bool IniFile::write_string(std::string_view section, std::string_view key, std::string_view value)
{
    if (value.find_first_of("\r\n") != std::string_view::npos)
        return false;
    try {
        const IniAssignment a{key, std::string(value)};
        return write_assignments(path_, section, std::span<const IniAssignment>(&a, 1));
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool IniFile::write_integers(std::string_view section, std::span<const IniInteger> values)
{
    try {
        std::vector<IniAssignment> assignments;
        assignments.reserve(values.size());
        for (const IniInteger& v : values)
            assignments.push_back({v.key, std::to_string(v.value)});
        return write_assignments(path_, section, assignments);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

std::string IniFile::write_error_message() const
{
    return "Unable to write to " + path_;
}

} // namespace vell
