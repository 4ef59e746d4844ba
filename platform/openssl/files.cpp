// Writing bytes and PEM armour to a file or to standard output.
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "platform/fd.h"
#include "platform/openssl/values.h"

namespace {

// A null name selects standard output. True means that every byte was taken and that the final
// flush or close succeeded too; after a failure, part of the bytes may already be written.
bool write_bytes(const char *name, const unsigned char *bytes, size_t count,
                 bool append)
{
    if (bytes == nullptr && count > 0)
        return false;
    if (name == nullptr) {
        if (count > 0 && std::fwrite(bytes, 1, count, stdout) != count)
            return false;
        // stdout is buffered, so a failed write may show only at the flush.
        return std::fflush(stdout) == 0;
    }
    // Without append, an existing file is emptied as it is opened, before the first byte is
    // written.
    const int flags =
        O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
    unique_fd file(::open(name, flags, 0666));
    if (!file)
        return false;
    if (!write_all(file.get(), {bytes, count}))
        return false;
    // Closed by hand, because an error that shows only at close could not be returned from a
    // destructor.
    return file.close();
}

// RFC 7468 section 2: the base64 text in lines of 64 characters.  Empty
// when the arguments hold no PEM.
std::string pem_text(const char *first_line, const char *last_line,
                     const unsigned char *bytes, size_t count)
{
    if (first_line == nullptr || last_line == nullptr ||
        (bytes == nullptr && count > 0))
        return {};
    const std::string body = xtk::base64_encode(bytes, count);
    std::string text = first_line;
    text += '\n';
    // A body of 136 characters gives lines of 64, 64 and 8; an empty body gives no line between
    // the two markers.
    for (size_t i = 0; i < body.size(); i += 64) {
        text.append(body, i, 64);
        text += '\n';
    }
    text += last_line;
    text += '\n';
    return text;
}

} // namespace

bool xtk_write_file(const char *name, const unsigned char *bytes,
                    size_t count, bool append)
{
    return write_bytes(name, bytes, count, append);
}

bool xtk_write_file_base64(const char *name, const char *first_line,
                           const char *last_line, const unsigned char *bytes,
                           size_t count, bool append)
{
    const std::string text = pem_text(first_line, last_line, bytes, count);
    // Valid arguments give at least two newlines, so empty text can only mean bad ones. Leaving
    // here, before the open, keeps an existing file from being truncated.
    if (text.empty())
        return false;
    return write_bytes(name, reinterpret_cast<const unsigned char *>(text.data()),
                       text.size(), append);
}

bool xtk_write_fd(int fd, const unsigned char *bytes, size_t count)
{
    if (bytes == nullptr && count > 0)
        return false;
    return write_all(fd, {bytes, count});
}

bool xtk_write_fd_base64(int fd, const char *first_line, const char *last_line,
                         const unsigned char *bytes, size_t count)
{
    const std::string text = pem_text(first_line, last_line, bytes, count);
    // Nothing reaches the descriptor when the arguments hold no PEM.
    if (text.empty())
        return false;
    return write_all(fd, {reinterpret_cast<const unsigned char *>(text.data()),
                          text.size()});
}
