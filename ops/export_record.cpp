/*
 * Keeps a set of file names as text, a header line and then one name per line. Reading loads the
 * whole file and checks its type, owner, size and form before it splits off names; writing builds
 * the same text in a scratch file and renames that over the record.
 */
#include "ops/export_record.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <span>

#include "platform/values/fd.h"

namespace {

constexpr char header[] = "revstore export record 1\n";

// Far more names than any store exports; a larger record is no record.
constexpr off_t size_limit = off_t{4} << 20;

} // namespace

std::optional<std::set<std::string>> read_export_record(int dir_fd)
{
    // O_NONBLOCK keeps the open from waiting on a FIFO of this name; S_ISREG then refuses it.
    const unique_fd file(openat(dir_fd, export_record_name,
                                O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st;
    if (!file || fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        st.st_uid != geteuid() || st.st_size > size_limit)
        return std::nullopt;
    std::string text(static_cast<size_t>(st.st_size), '\0');
    const ssize_t used = read_full(file.get(), text.data(), text.size());
    if (used < 0)
        return std::nullopt;
    text.resize(static_cast<size_t>(used));
    // The final newline lets each find below succeed. The header ends in one too, so a bare header
    // gives an empty set, not nullopt.
    if (!text.starts_with(header) || !text.ends_with('\n'))
        return std::nullopt;
    std::set<std::string> names;
    // sizeof counts the NUL, so names start at 25; "a.r0\n" there ends at 29, the next starts at
    // 30.
    for (size_t at = sizeof header - 1; at < text.size();) {
        const size_t end = text.find('\n', at);
        names.insert(text.substr(at, end - at));
        at = end + 1;
    }
    return names;
}

bool write_export_record(int dir_fd, const std::string &scratch,
                         const std::set<std::string> &names)
{
    std::string text = header;
    for (const std::string &name : names)
        text += name + "\n";
    unique_fd file(openat(dir_fd, scratch.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!file)
        return false;
    if (!write_all(file.get(), {reinterpret_cast<const unsigned char *>(text.data()),
                                text.size()}) ||
        fsync(file.get()) != 0 || !file.close() ||
        renameat(dir_fd, scratch.c_str(), dir_fd, export_record_name) != 0) {
        // unlinkat may overwrite errno, which the caller reads.
        const int err = errno;
        unlinkat(dir_fd, scratch.c_str(), 0);
        errno = err;
        return false;
    }
    return true;
}
