// Writing bytes and PEM armour to a file, to standard output or to an open
// descriptor.
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "platform/values/fd.h"
#include "platform/values/values.h"
#include "platform/xtk.hpp"

namespace {

// Sends bytes, raw or wrapped as PEM text, to a named file, to standard output when the name is
// null, or to a descriptor that stays open for the caller. The functions that take a name end in
// write_bytes, and those that take a descriptor end in write_all. The PEM ones check their
// arguments with holds_pem first, because xtk_pem_text builds strings from both lines without
// testing them for null.
bool write_bytes(const char *name, const unsigned char *bytes, size_t count,
                 bool append)
{
    // Null bytes with a zero count pass, and still create the file, or empty it when not
    // appending.
    if (bytes == nullptr && count > 0)
        return false;
    if (name == nullptr) {
        if (count > 0 && std::fwrite(bytes, 1, count, stdout) != count)
            return false;
        // stdio may only have buffered the bytes, so a failed write can first show at this flush.
        return std::fflush(stdout) == 0;
    }
    const int flags =
        O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
    unique_fd file(::open(name, flags, 0666));
    if (!file)
        return false;
    // A failure here leaves the bytes already written in the file, and the destructor closes it.
    if (!write_all(file.get(), {bytes, count}))
        return false;
    // close can report an error that write did not, so its result decides the answer.
    return file.close();
}

bool holds_pem(const char *first_line, const char *last_line,
               const unsigned char *bytes, size_t count)
{
    return first_line != nullptr && last_line != nullptr && (bytes != nullptr || count == 0);
}

} // namespace

bool xtk_write_file(const char *name, const unsigned char *bytes,
                    size_t count, bool append)
{
    return write_bytes(name, bytes, count, append);
}

// RFC 7468 section 2: the base64 text in lines of 64 characters.
std::string xtk_pem_text(const char *first_line, const char *last_line,
                         std::span<const unsigned char> bytes)
{
    const std::string body = xtk::base64_encode(bytes.data(), bytes.size());
    std::string text = first_line;
    text += '\n';
    // The last line may be shorter: 100 characters make lines of 64 and 36, and an empty body
    // makes none.
    for (size_t i = 0; i < body.size(); i += 64) {
        text.append(body, i, 64);
        text += '\n';
    }
    text += last_line;
    text += '\n';
    return text;
}

bool xtk_write_file_base64(const char *name, const char *first_line,
                           const char *last_line, const unsigned char *bytes,
                           size_t count, bool append)
{
    if (!holds_pem(first_line, last_line, bytes, count))
        return false;
    const std::string text = xtk_pem_text(first_line, last_line, {bytes, count});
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
    if (!holds_pem(first_line, last_line, bytes, count))
        return false;
    const std::string text = xtk_pem_text(first_line, last_line, {bytes, count});
    return write_all(fd, {reinterpret_cast<const unsigned char *>(text.data()),
                          text.size()});
}
