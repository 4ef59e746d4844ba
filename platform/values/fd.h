// File descriptors: one owner that closes on every path, and a write that
// finishes.  For the toolkit's file output, the store's reads and the
// runs that change the store.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <span>
#include <utility>

// Owns a descriptor, or none (-1).  The destructor keeps errno, so that a
// failure reported after it still names its own cause; close() is for the
// callers to whom close's own result matters.
class unique_fd {
public:
    unique_fd() = default;
    explicit unique_fd(int fd) : fd_(fd) {}
    unique_fd(unique_fd &&other) noexcept : fd_(other.release()) {}
    unique_fd &operator=(unique_fd &&other) noexcept
    {
        if (this != &other) {
            discard();
            fd_ = other.release();
        }
        return *this;
    }
    ~unique_fd() { discard(); }

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release() { return std::exchange(fd_, -1); }
    // False, with errno set, when close fails; true for none.
    bool close()
    {
        const int fd = release();
        return fd < 0 || ::close(fd) == 0;
    }

private:
    void discard()
    {
        if (fd_ >= 0) {
            const int saved = errno;
            ::close(release());
            errno = saved;
        }
    }
    int fd_ = -1;
};

// Reads until count bytes are there or the file ends, again after an
// interruption; the number read, or -1 with errno set on a failure.
inline ssize_t read_full(int fd, void *buffer, size_t count)
{
    size_t used = 0;
    while (used < count) {
        const ssize_t n = ::read(fd, static_cast<char *>(buffer) + used, count - used);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        used += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(used);
}

// Writes all the bytes, again after an interruption; false, with errno
// set, on a failure (EIO where write takes nothing).
inline bool write_all(int fd, std::span<const unsigned char> bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0) {
            errno = EIO;
            return false;
        }
        bytes = bytes.subspan(static_cast<size_t>(n));
    }
    return true;
}
