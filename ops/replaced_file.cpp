#include "ops/replaced_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string_view>
#include <vector>

#include "ops/link_rule.h"
#include "runtime/state.h"

namespace {

constexpr size_t suffix_length = 16;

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
    std::string text(suffix_length, '0');
    for (char &c : text) {
        c = digits[value & 15];
        value >>= 4;
    }
    return text;
}

// ".<name>.<sixteen hex digits>": a scratch file of this class, of a
// run's or of one killed before it renamed its file.
bool is_scratch_name(const char *name)
{
    const std::string_view text(name);
    if (text.size() < 3 + suffix_length || text[0] != '.' ||
        text.size() > 2 + 64 + suffix_length || text[text.size() - suffix_length - 1] != '.')
        return false;
    for (char c : text.substr(text.size() - suffix_length))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

struct dir_close {
    void operator()(DIR *d) const { closedir(d); }
};

// The scratch files of killed runs in dir: the caller's own, of one name,
// and held by no writer (a live one holds its file locked from its making
// to its rename).  Nobody else's: in a directory that everybody may write
// another user's file of such a name is that user's business.
void remove_stale_scratch(int dir)
{
    const int copy = dup(dir);
    std::unique_ptr<DIR, dir_close> d(copy < 0 ? nullptr : fdopendir(copy));
    if (!d) {
        if (copy >= 0)
            close(copy);
        return;
    }
    const int fd = dirfd(d.get());
    while (const dirent *e = readdir(d.get())) {
        if (!is_scratch_name(e->d_name))
            continue;
        const unique_fd file(
            openat(fd, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        struct stat st, now;
        if (!file || fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
            st.st_uid != geteuid() || st.st_nlink != 1 ||
            flock(file.get(), LOCK_EX | LOCK_NB) != 0)
            continue;
        // Still the file that was looked at, not one put under the name since.
        if (fstatat(fd, e->d_name, &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == st.st_dev &&
            now.st_ino == st.st_ino)
            unlinkat(fd, e->d_name, 0);
    }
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
        const std::string target = link_target_of(path);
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
    unlinkat(dir_.get(), scratch_name_.c_str(), 0);
    the_run.pending_scratch.erase(scratch_);
    scratch_.clear();
    errno = saved;
}

bool ReplacedFile::open(const std::string &path, mode_t new_mode, bool through_links)
{
    discard();
    // The directory by a way without links, each step opened without
    // following one: a directory on the way that its owner swaps for a link
    // after the look fails the open instead of leading elsewhere.
    std::string target = path, directory;
    if ((through_links && !followed_path(path, link_rule::protected_symlinks, target)) ||
        !followed_path(directory_part(target), link_rule::protected_symlinks, directory))
        return false;
    dir_ = open_directory_without_links(directory);
    if (!dir_)
        return false;
    name_ = base_name(target);
    struct stat old;
    bool exists = fstatat(dir_.get(), name_.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0;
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
    remove_stale_scratch(dir_.get());
    for (int tries = 0; tries < 16; ++tries) {
        std::string scratch = "." + name_.substr(0, 64) + "." + random_suffix();
        unique_fd fd(openat(dir_.get(), scratch.c_str(),
                            O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!fd && errno == EEXIST)
            continue;
        if (!fd)
            return false;
        // Held to the end: a later run's sweep passes over a locked one.
        // Nobody else has the new file open, so the lock cannot wait.
        if (flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
            unlinkat(dir_.get(), scratch.c_str(), 0);
            return false;
        }
        scratch_ = directory + "/" + scratch;
        scratch_name_ = std::move(scratch);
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

bool ReplacedFile::holds_the_same() const
{
    const unique_fd old(openat(dir_.get(), name_.c_str(),
                               O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat a, b;
    if (!old || fstat(old.get(), &a) != 0 || fstat(file_.get(), &b) != 0 ||
        !S_ISREG(a.st_mode) || a.st_size != b.st_size)
        return false;
    std::vector<char> ours(size_t{1} << 16), theirs(ours.size());
    for (off_t at = 0; at < b.st_size;) {
        const ssize_t got = pread(file_.get(), ours.data(), ours.size(), at);
        if (got <= 0)
            return false;
        // A short read of a regular file is its end: one that shrank
        // meanwhile differs.
        const size_t want = static_cast<size_t>(got);
        size_t have = 0;
        while (have < want) {
            const ssize_t n = pread(old.get(), theirs.data() + have, want - have,
                                    at + static_cast<off_t>(have));
            if (n <= 0)
                return false;
            have += static_cast<size_t>(n);
        }
        if (std::memcmp(ours.data(), theirs.data(), want) != 0)
            return false;
        at += got;
    }
    return true;
}

bool ReplacedFile::replace(bool *changed)
{
    if (scratch_.empty()) {
        errno = EBADF;
        return false;
    }
    if (changed) {
        *changed = !holds_the_same();
        if (!*changed) {
            discard();
            return true;
        }
    }
    if (fsync(file_.get()) != 0 || !file_.close() ||
        renameat(dir_.get(), scratch_name_.c_str(), dir_.get(), name_.c_str()) != 0) {
        discard();
        return false;
    }
    the_run.pending_scratch.erase(scratch_);
    scratch_.clear();
    return fsync(dir_.get()) == 0;
}
