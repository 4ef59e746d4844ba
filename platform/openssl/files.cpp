// Writing bytes and PEM armour to a file or to standard output.
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "platform/openssl/values.h"

namespace {

// Closes on every path; close's own result counts only where the caller
// asks for it, and a failed write keeps its errno.
class output_file {
public:
    explicit output_file(int fd) : fd_(fd) {}
    output_file(const output_file &) = delete;
    output_file &operator=(const output_file &) = delete;
    ~output_file()
    {
        if (fd_ >= 0) {
            const int saved = errno;
            ::close(fd_);
            errno = saved;
        }
    }
    int fd() const { return fd_; }
    bool close()
    {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

bool write_all(int fd, const unsigned char *bytes, size_t count)
{
    while (count > 0) {
        const ssize_t written = ::write(fd, bytes, count);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes += written;
        count -= static_cast<size_t>(written);
    }
    return true;
}

bool write_bytes(const char *name, const unsigned char *bytes, size_t count,
                 bool append)
{
    if (bytes == nullptr && count > 0)
        return false;
    if (name == nullptr) {
        if (count > 0 && std::fwrite(bytes, 1, count, stdout) != count)
            return false;
        return std::fflush(stdout) == 0;
    }
    const int flags =
        O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
    output_file file(::open(name, flags, 0666));
    if (file.fd() < 0)
        return false;
    if (!write_all(file.fd(), bytes, count))
        return false;
    return file.close();
}

} // namespace

bool xtk_write_file(const char *name, const unsigned char *bytes,
                    size_t count, bool append)
{
    return write_bytes(name, bytes, count, append);
}

// RFC 7468 section 2: the base64 text in lines of 64 characters.
bool xtk_write_file_base64(const char *name, const char *first_line,
                           const char *last_line, const unsigned char *bytes,
                           size_t count, bool append)
{
    if (first_line == nullptr || last_line == nullptr ||
        (bytes == nullptr && count > 0))
        return false;
    const std::string body = xtk::base64_encode(bytes, count);
    std::string text = first_line;
    text += '\n';
    for (size_t i = 0; i < body.size(); i += 64) {
        text.append(body, i, 64);
        text += '\n';
    }
    text += last_line;
    text += '\n';
    return write_bytes(name, reinterpret_cast<const unsigned char *>(text.data()),
                       text.size(), append);
}
