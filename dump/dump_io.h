#pragma once
// Byte sinks and sources for dump files: whole-buffer writes, exact reads,
// and a count of what is left so a reader never allocates past the file's end.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>
#include <sys/uio.h>

namespace vell {

// Where a dump is written. After a failed write the sink stays failed.
class DumpSink {
public:
    virtual ~DumpSink() = default;
    virtual bool write(const void* data, size_t n) = 0;
    // Like write, but the sink may keep only a pointer: the bytes must stay
    // valid and unchanged until the next flush().
    virtual bool write_borrowed(const void* data, size_t n) { return write(data, n); }
    // Hands everything buffered to the target.
    virtual bool flush() { return true; }
};

// Collects the bytes in memory.
class StringSink : public DumpSink {
public:
    bool write(const void* data, size_t n) override;
    const std::string& bytes() const { return bytes_; }

private:
    std::string bytes_;
};

// Large writes to an open POSIX file descriptor, which it does not own: small
// pieces are copied into a buffer, borrowed large ones are gathered in place,
// and both go out together in one writev() per megabyte or so. Whatever is
// still held when the sink is destroyed without flush() is dropped.
class FdSink : public DumpSink {
public:
    static constexpr size_t default_capacity = size_t(1) << 20;

    explicit FdSink(int fd, size_t capacity = default_capacity);
    bool write(const void* data, size_t n) override;
    bool write_borrowed(const void* data, size_t n) override;
    bool flush() override;
    bool failed() const { return failed_; }
    // The errno value of the failure; ENOSPC when the device took nothing.
    int error() const { return error_; }

private:
    void add_piece(const char* data, size_t n);
    bool full() const;

    int fd_;
    std::vector<char> buffer_; // never reallocated: pieces point into it
    size_t used_ = 0;
    std::vector<iovec> pieces_;
    size_t pending_ = 0; // bytes in pieces_
    bool failed_ = false;
    int error_ = 0;
};

// Where a dump is read from: strictly forward, exact reads.
class DumpSource {
public:
    virtual ~DumpSource() = default;
    // Reads exactly n bytes; false when fewer are left.
    virtual bool read(void* out, size_t n) = 0;
    // Bytes left before the end.
    virtual uint64_t remaining() const = 0;
};

// Reads from bytes held by someone else.
class MemorySource : public DumpSource {
public:
    explicit MemorySource(std::string_view bytes) : bytes_(bytes) {}
    bool read(void* out, size_t n) override;
    uint64_t remaining() const override { return bytes_.size() - pos_; }

private:
    std::string_view bytes_;
    size_t pos_ = 0;
};

// Buffered reads from an open POSIX file descriptor of known length, which it
// does not own.
class FdSource : public DumpSource {
public:
    static constexpr size_t default_capacity = size_t(1) << 20;

    FdSource(int fd, uint64_t length, size_t capacity = default_capacity);
    bool read(void* out, size_t n) override;
    uint64_t remaining() const override { return left_; }

private:
    bool fill();
    bool read_fd(char* out, size_t n);

    int fd_;
    uint64_t left_; // bytes of the file not yet handed out
    std::vector<char> buffer_;
    size_t begin_ = 0;
    size_t end_ = 0;
};

} // namespace vell
