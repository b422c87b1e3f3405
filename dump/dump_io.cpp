/*
 * Moves dump bytes between memory and file descriptors. FdSink queues pieces that point into its
 * own buffer or at the caller's bytes, and flush() sends them in order with writev(). A failure
 * sticks, and later non-empty writes are refused. The sources hand bytes out strictly forward and
 * refuse a read larger than what is left.
 */
#include "dump/dump_io.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace vell {

bool StringSink::write(const void* data, size_t n)
{
    bytes_.append(static_cast<const char*>(data), n);
    return true;
}

namespace {
// Borrowed pieces smaller than this are cheaper to copy than to gather.
constexpr size_t gather_threshold = 4096;
constexpr size_t max_pieces = 1024; // IOV_MAX on Linux
} // namespace

// At least one byte of buffer: with none, the loop in write() would take 0 bytes each time and
// never end.
FdSink::FdSink(int fd, size_t capacity) : fd_(fd), buffer_(std::max<size_t>(capacity, 1))
{
    pieces_.reserve(max_pieces);
}

void FdSink::add_piece(const char* data, size_t n)
{
    if (!pieces_.empty()) {
        iovec& last = pieces_.back();
        // Small writes are copied back to back, so writes of 4, 1 and 12 bytes become one piece of
        // 17 and use one iovec.
        if (static_cast<const char*>(last.iov_base) + last.iov_len == data) {
            last.iov_len += n; // continues the last piece
            pending_ += n;
            return;
        }
    }
    pieces_.push_back({const_cast<char*>(data), n});
    pending_ += n;
}

bool FdSink::full() const
{
    // Borrowed bytes count as pending too, so a borrowed piece as large as the buffer is flushed
    // at once.
    return pieces_.size() >= max_pieces || pending_ >= buffer_.size();
}

bool FdSink::write(const void* data, size_t n)
{
    if (failed_)
        return false;
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        // Queued pieces still point into the buffer, so it is refilled only after a flush. With
        // capacity 10 and 8 used, a write of 5 copies 2, flushes, then copies 3.
        if (used_ == buffer_.size() && !flush())
            return false;
        size_t take = std::min(n, buffer_.size() - used_);
        std::memcpy(buffer_.data() + used_, p, take);
        add_piece(buffer_.data() + used_, take);
        used_ += take;
        p += take;
        n -= take;
    }
    return !full() || flush();
}

bool FdSink::write_borrowed(const void* data, size_t n)
{
    if (n < gather_threshold)
        return write(data, n);
    if (failed_)
        return false;
    add_piece(static_cast<const char*>(data), n);
    return !full() || flush();
}

bool FdSink::flush()
{
    if (failed_)
        return false;
    size_t first = 0;
    while (first < pieces_.size()) {
        int count = int(std::min(pieces_.size() - first, max_pieces));
        ssize_t done = ::writev(fd_, pieces_.data() + first, count);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0) {
            failed_ = true; // an error, or no progress at all: a full device
            error_ = done < 0 ? errno : ENOSPC;
            break;
        }
        // Drop what went out, shortening a piece that went out in part.
        for (size_t left = size_t(done); left > 0;) {
            // If 120 bytes of pieces of 100 and 50 went out, the first is passed over and the
            // second keeps its last 30.
            iovec& p = pieces_[first];
            size_t take = std::min(left, p.iov_len);
            p.iov_base = static_cast<char*>(p.iov_base) + take;
            p.iov_len -= take;
            left -= take;
            if (p.iov_len == 0)
                ++first;
        }
    }
    // Done after a failure as well: unsent pieces are dropped, and no pointer to borrowed bytes
    // outlives the flush.
    pieces_.clear();
    pending_ = 0;
    used_ = 0;
    return !failed_;
}

bool MemorySource::read(void* out, size_t n)
{
    // Compared by subtraction, since pos_ + n could wrap; pos_ never passes the size.
    if (n > bytes_.size() - pos_)
        return false;
    if (n)
        std::memcpy(out, bytes_.data() + pos_, n);
    pos_ += n;
    return true;
}

FdSource::FdSource(int fd, uint64_t length, size_t capacity)
    // A short file gets a buffer no larger than itself.
    : fd_(fd), left_(length), buffer_(size_t(std::clamp<uint64_t>(length, 1, std::max<size_t>(capacity, 1))))
{
}

bool FdSource::read_fd(char* out, size_t n)
{
    while (n > 0) {
        ssize_t got = ::read(fd_, out, n);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (got == 0)
            return false; // the file is shorter than it was said to be
        out += got;
        n -= size_t(got);
    }
    return true;
}

bool FdSource::fill()
{
    // Never read past the announced end.
    size_t want = size_t(std::min<uint64_t>(buffer_.size(), left_));
    // Overwrites the buffer from its start, so read() must have used up what it held.
    begin_ = 0;
    end_ = 0;
    while (end_ < want) {
        ssize_t got = ::read(fd_, buffer_.data() + end_, want - end_);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (got == 0)
            return false;
        end_ += size_t(got);
    }
    return true;
}

bool FdSource::read(void* out, size_t n)
{
    if (n > left_)
        return false;
    char* p = static_cast<char*>(out);
    size_t buffered = end_ - begin_;
    size_t take = std::min(buffered, n);
    if (take) {
        std::memcpy(p, buffer_.data() + begin_, take);
        begin_ += take;
        p += take;
        n -= take;
        left_ -= take;
    }
    if (n == 0)
        return true;
    // The buffer is empty by now, so a large rest can go straight to the caller without breaking
    // the order.
    if (n >= buffer_.size()) {
        if (!read_fd(p, n)) {
            // Part of the bytes may be consumed, so the position is lost; zero makes every later
            // non-empty read fail.
            left_ = 0;
            return false;
        }
        left_ -= n;
        return true;
    }
    if (!fill() || end_ < n) {
        left_ = 0;
        return false;
    }
    std::memcpy(p, buffer_.data(), n);
    begin_ = n;
    left_ -= n;
    return true;
}

} // namespace vell
