#include "ops/replaced_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "runtime/state.h"

namespace {

// The target of the link at path, or an empty text.
std::string link_target(const std::string &path)
{
    std::vector<char> buffer(256);
    for (;;) {
        const ssize_t length = readlink(path.c_str(), buffer.data(), buffer.size());
        if (length < 0)
            return {};
        if (static_cast<size_t>(length) < buffer.size())
            return std::string(buffer.data(), static_cast<size_t>(length));
        buffer.resize(buffer.size() * 2);
    }
}

std::string base_name(const std::string &path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Sixteen hex digits from the kernel's random source: a name in a shared
// directory that another user cannot have taken, or linked, beforehand.
// Where that source fails the name is only unlikely, and O_EXCL still
// refuses whatever lies there.
std::string random_suffix()
{
    uint64_t value = 0;
    if (getrandom(&value, sizeof value, 0) != static_cast<ssize_t>(sizeof value)) {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        value = static_cast<uint64_t>(now.tv_nsec) * 0x9e3779b97f4a7c15u ^
                static_cast<uint64_t>(getpid()) << 32 ^ static_cast<uint64_t>(now.tv_sec);
    }
    static const char digits[] = "0123456789abcdef";
    std::string text(16, '0');
    for (char &c : text) {
        c = digits[value & 15];
        value >>= 4;
    }
    return text;
}

mode_t current_umask()
{
    const mode_t mask = umask(077);
    umask(mask);
    return mask;
}

// Whatever way the run ends, a scratch file that did not take its place
// goes: finish() and the fatal exits all end in exit().
void remove_pending_scratch()
{
    for (const std::string &path : the_run.pending_scratch)
        unlink(path.c_str());
}

void note_pending(const std::string &path)
{
    static const bool registered = std::atexit(remove_pending_scratch) == 0;
    (void)registered;
    the_run.pending_scratch.insert(path);
}

} // namespace

std::string directory_part(const std::string &path)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string final_path(std::string path)
{
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return path;
        const std::string target = link_target(path);
        if (target.empty())
            return path;
        path = target[0] == '/' ? target : directory_part(path) + "/" + target;
    }
    return path;
}

bool replaceable(const std::string &path)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return errno == ENOENT;
    return S_ISREG(st.st_mode);
}

ReplacedFile::~ReplacedFile() { discard(); }

void ReplacedFile::discard()
{
    if (scratch_.empty())
        return;
    const int saved = errno;
    file_ = unique_fd();
    unlink(scratch_.c_str());
    the_run.pending_scratch.erase(scratch_);
    scratch_.clear();
    errno = saved;
}

bool ReplacedFile::open(const std::string &path, mode_t new_mode, bool through_links)
{
    discard();
    target_ = through_links ? final_path(path) : path;
    struct stat old;
    bool exists = lstat(target_.c_str(), &old) == 0;
    if (exists && S_ISLNK(old.st_mode)) {
        errno = ELOOP;  // one not to follow, or a chain longer than the kernel follows
        return false;
    }
    if (!exists && errno != ENOENT)
        return false;
    if (exists && !S_ISREG(old.st_mode)) {
        errno = S_ISDIR(old.st_mode) ? EISDIR : EINVAL;
        return false;
    }
    const std::string stem = directory_part(target_) + "/." +
                             base_name(target_).substr(0, 64) + ".";
    for (int tries = 0; tries < 16; ++tries) {
        std::string scratch = stem + random_suffix();
        unique_fd fd(::open(scratch.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!fd && errno == EEXIST)
            continue;
        if (!fd)
            return false;
        scratch_ = std::move(scratch);
        file_ = std::move(fd);
        note_pending(scratch_);
        break;
    }
    if (scratch_.empty())
        return false;  // EEXIST: the names are taken
    // The owner first: changing it clears the set-id bits, which the mode
    // then gives back.  A run that may not give the owner keeps its own.
    if (exists && fchown(file_.get(), old.st_uid, old.st_gid) != 0 && errno != EPERM) {
        discard();
        return false;
    }
    const mode_t mode = exists ? old.st_mode & 07777 : new_mode & ~current_umask();
    if (fchmod(file_.get(), mode) != 0) {
        discard();
        return false;
    }
    return true;
}

bool ReplacedFile::replace()
{
    if (scratch_.empty()) {
        errno = EBADF;
        return false;
    }
    if (fsync(file_.get()) != 0 || !file_.close() ||
        rename(scratch_.c_str(), target_.c_str()) != 0) {
        discard();
        return false;
    }
    the_run.pending_scratch.erase(scratch_);
    scratch_.clear();
    const unique_fd dir(::open(directory_part(target_).c_str(),
                               O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return dir && fsync(dir.get()) == 0;
}
