// Bodies kept in anonymous scratch files as they arrive.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/fetch/fetch.h"

namespace {

std::string scratch_directory()
{
    const char *dir = std::getenv("TMPDIR");
    return dir && *dir ? dir : "/tmp";
}

// Nameless from the start where the file system can, else named for the
// moment it takes to unlink it; only this run can reach it either way.
unique_fd make_scratch()
{
    const std::string dir = scratch_directory();
    // With O_TMPFILE, O_EXCL forbids giving the file a name later through linkat.
    unique_fd file(open(dir.c_str(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600));
    // These three errors can mean that the kernel or the file system lacks O_TMPFILE, so a named
    // file is tried. Any other, such as EACCES, goes back as an empty owner.
    if (file || (errno != EOPNOTSUPP && errno != EISDIR && errno != ENOENT))
        return file;
    std::string name = dir + "/revstore-body-XXXXXX";
    file = unique_fd(mkostemp(name.data(), O_CLOEXEC));
    if (file)
        unlink(name.c_str());
    return file;
}

bool read_all_at(int fd, char *room, size_t size)
{
    size_t done = 0;
    while (done < size) {
        // pread leaves the file offset alone, so reading a body does not shift where the next
        // append lands.
        const ssize_t n = pread(fd, room + done, size - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // The file ended before size bytes came. pread sets no errno for that, so EIO gives
            // the caller a reason.
            if (n == 0)
                errno = EIO;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

} // namespace

bool fetch_body::append(const void *bytes, size_t count)
{
    if (count == 0)
        return true;
    if (!file_) {
        unique_fd file = make_scratch();
        if (!file)
            return false;
        file_ = std::make_shared<unique_fd>(std::move(file));
    }
    if (!write_all(file_->get(), {static_cast<const unsigned char *>(bytes), count}))
        return false;
    size_ += count;
    return true;
}

bool fetch_body::append_from(int fd, size_t limit)
{
    char chunk[65536];
    // Passing the limit still returns true, so the caller must compare the size with it. With a
    // limit of 100000, two full chunks bring size_ to 131072 and the loop stops.
    while (size_ <= limit) {
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        if (!append(chunk, static_cast<size_t>(n)))
            return false;
    }
    return true;
}

bool fetch_body::read_into(void *room) const
{
    // The size is tested first because file_ stays null until the first non-empty append. room
    // must hold size_ bytes.
    return size_ == 0 || read_all_at(file_->get(), static_cast<char *>(room), size_);
}

std::string fetch_body::text() const
{
    std::string out(size_, '\0');
    if (!read_into(out.data()))
        out.clear();
    return out;
}
