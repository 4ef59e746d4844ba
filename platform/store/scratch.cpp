#include "platform/store/scratch.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace certlib {

namespace {

// The prefix, then two decimal numbers joined by a dot, as
// create_scratch_in names them; any other hidden file belongs to somebody
// else.
bool is_scratch_name(const char *name, const char *prefix)
{
    const size_t length = std::strlen(prefix);
    if (std::strncmp(name, prefix, length) != 0)
        return false;
    const char *p = name + length;
    int dots = 0;
    bool digit_before = false;
    for (; *p; ++p) {
        if (*p >= '0' && *p <= '9') {
            digit_before = true;
        } else if (*p == '.' && digit_before && dots == 0) {
            dots++;
            digit_before = false;
        } else {
            return false;
        }
    }
    return dots == 1 && digit_before;
}

// O_NONBLOCK: whatever took the name, a FIFO say, must not stall the run.
void remove_if_stale(const std::string &path)
{
    const unique_fd file(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file)
        return;
    struct stat st;
    if (fstat(file.get(), &st) == 0 && S_ISREG(st.st_mode) &&
        flock(file.get(), LOCK_EX | LOCK_NB) == 0)
        unlink(path.c_str());
}

} // namespace

bool create_scratch_in(const std::string &dir, const char *prefix, mode_t mode,
                       ScratchFile &file, unsigned &next)
{
    const std::string stem = dir + prefix + std::to_string(getpid()) + ".";
    for (;; next++) {
        std::string path = stem + std::to_string(next);
        unique_fd fd(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
        if (!fd && errno == EEXIST)
            continue;  // another file of this run, or of a dead namesake
        if (!fd)
            return false;
        if (flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
            const int err = errno;
            unlink(path.c_str());
            errno = err;  // which closing keeps
            return false;
        }
        file.path = std::move(path);
        file.file = std::move(fd);
        next++;
        return true;
    }
}

void remove_stale_scratch_in(const std::string &dir, const char *prefix)
{
    DIR *d = opendir(dir.c_str());
    if (!d)
        return;  // the writer reports it where it creates its own file
    while (const dirent *e = readdir(d))
        if (is_scratch_name(e->d_name, prefix))
            remove_if_stale(dir + e->d_name);
    closedir(d);
}

} // namespace certlib
