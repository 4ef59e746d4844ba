#include "platform/store/read_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/store/mapped.h"
#include "platform/values/fd.h"

namespace certlib {

namespace {

Read failure() { return Read{Read::failed, errno}; }

// Reads the open file to its end, at most limit + 1 bytes: one more than
// allowed tells a file that is too big.  The first guess is the size that
// fstat saw; a file that grows meanwhile is read on.  A short read of a
// regular file is its end, so one that ends at the size seen needs no
// second read to say so.
Read read_open(int fd, size_t expected, size_t limit, FileBytes &bytes)
{
    unsigned char *room = bytes.grow(std::min(expected, limit) + 1);
    size_t used = 0;
    for (;;) {
        if (used == bytes.capacity()) {
            if (used > limit)
                return Read{Read::too_big};
            room = bytes.grow(std::min(used * 2, limit + 1));
        }
        ssize_t got = read(fd, room + used, bytes.capacity() - used);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return failure();
        }
        if (got == 0)
            break;
        const bool short_read = static_cast<size_t>(got) < bytes.capacity() - used;
        used += static_cast<size_t>(got);
        bytes.set_size(used);
        if (short_read && used == expected)
            break;
    }
    return Read{Read::ok};
}

} // namespace

FileBytes::~FileBytes()
{
    if (mapped_)
        unmap_stored(mapped_, size_);
}

void FileBytes::adopt_mapping(const unsigned char *data, size_t size)
{
    mapped_ = data;
    size_ = size;
}

unsigned char *FileBytes::grow(size_t capacity)
{
    // Left unset: the bytes are read over it at once.
    auto block = std::make_unique_for_overwrite<unsigned char[]>(capacity);
    if (size_ > 0)
        std::memcpy(block.get(), data_.get(), size_);
    data_ = std::move(block);
    capacity_ = capacity;
    return data_.get();
}

Read read_stored_file(const std::string &path, size_t limit, FileBytes &bytes,
                      struct stat &st, bool listed_regular)
{
    // Looked at before it is opened: opening a device can have effects of
    // its own (a tape rewinds), and a FIFO would wait for a writer.
    if (!listed_regular) {
        if (stat(path.c_str(), &st) != 0)
            return failure();
        if (!S_ISREG(st.st_mode))
            return Read{Read::not_a_file};
    }
    // Non-blocking, in case something else took the name since.
    const unique_fd file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!file)
        return failure();
    const int fd = file.get();
    if (fstat(fd, &st) != 0)
        return failure();
    // O_NONBLOCK stays: it changes nothing for a regular file.
    if (!S_ISREG(st.st_mode))
        return Read{Read::not_a_file};
    const auto size = static_cast<unsigned long long>(st.st_size);
    if (size > limit)
        return Read{Read::too_big};
    if (size >= map_threshold) {
        if (const unsigned char *mapped =
                map_stored(fd, static_cast<size_t>(size), bytes.faulted())) {
            bytes.adopt_mapping(mapped, static_cast<size_t>(size));
            return Read{Read::ok};
        }
    }
    return read_open(fd, static_cast<size_t>(size), limit, bytes);
}

} // namespace certlib
