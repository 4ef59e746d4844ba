// Failures injected into revstore's system calls, loaded with LD_PRELOAD.
// REVSTORE_FAULT names one, as CALL-ERRNO (open-eacces, write-enospc,
// fsync-eio, close-eio, link-eio, ...) or as a special write: write-short
// (half the bytes, then ENOSPC as on a full disk), write-zero (0 bytes),
// write-trickle (a few bytes per call) or write-eintr (EINTR once).  Only
// files under the store's crls/ (CERTLIB_DIR) opened for writing are hit,
// link() or unlink() of a name there, and flock() that may wait; and
// dlopen-enoent makes the transfer library (libcurl) one that is not
// installed; rename() and renameat() of a name there too.  With REVSTORE_FAULT_DIR set,
// files under that directory are hit instead of those under crls/; with
// REVSTORE_FAULT_STDOUT set, the writes to standard output.  Each
// injection appends the call's name and a line end to the file
// REVSTORE_FAULT_LOG, when set.
//
// REVSTORE_HOLD names a call ("stat", "link" or "unlink") at whose first use
// on a name under crls/ the run stops; for "stat" the first use on a name
// that was stat'ed or opened before, since the store reads each file once
// (looking at it first unless the directory said what it is) and a remove
// or a copy checks it again later.  The run writes its process
// id to the file
// "held" in the directory REVSTORE_HOLD_DIR and waits until a file "go"
// appears there (two minutes at most, so that a failed test ends).  And
// REVSTORE_WAIT_LOG, when set, gets a line "flock" before each flock() that
// may wait, so that a test knows a run has come to the lock.  An fsync
// fault also fails a syncfs() through crls/.
#undef _FORTIFY_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/file.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

template <typename Fn>
Fn next(const char *name)
{
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

using open_fn = int (*)(const char *, int, ...);
using openat_fn = int (*)(int, const char *, int, ...);
using write_fn = ssize_t (*)(int, const void *, size_t);
using fd_fn = int (*)(int);
using link_fn = int (*)(const char *, const char *);
using linkat_fn = int (*)(int, const char *, int, const char *, int);
using path_fn = int (*)(const char *);
using unlinkat_fn = int (*)(int, const char *, int);
using renameat_fn = int (*)(int, const char *, int, const char *);
using stat_fn = int (*)(const char *, struct stat *);
using stat64_fn = int (*)(const char *, struct stat64 *);
using flock_fn = int (*)(int, int);
using dlopen_fn = void *(*)(const char *, int);

write_fn real_write() { static write_fn f = next<write_fn>("write"); return f; }
fd_fn real_close() { static fd_fn f = next<fd_fn>("close"); return f; }
open_fn real_open() { static open_fn f = next<open_fn>("open"); return f; }

enum class special { none, short_write, zero_write, trickle, eintr };

struct fault {
    char call[16] = "";    // "open", "write", "fsync", "close", "link", "unlink", "rename", "flock"
    int error = 0;
    special write = special::none;
};

const struct {
    const char *name;
    int value;
} errno_names[] = {
    {"eacces", EACCES}, {"eperm", EPERM},   {"enospc", ENOSPC}, {"edquot", EDQUOT},
    {"eio", EIO},       {"erofs", EROFS},   {"emlink", EMLINK}, {"efbig", EFBIG},
    {"enotsup", ENOTSUP}, {"eopnotsupp", EOPNOTSUPP}, {"enosys", ENOSYS},
    {"enolck", ENOLCK}, {"enoent", ENOENT}, {"epipe", EPIPE},
};

const struct {
    const char *name;
    special kind;
} specials[] = {
    {"short", special::short_write},
    {"zero", special::zero_write},
    {"trickle", special::trickle},
    {"eintr", special::eintr},
};

fault parse(const char *text)
{
    fault f;
    const char *dash = text ? std::strchr(text, '-') : nullptr;
    if (!dash || static_cast<size_t>(dash - text) >= sizeof f.call)
        return f;
    std::memcpy(f.call, text, static_cast<size_t>(dash - text));
    f.call[dash - text] = '\0';
    for (const auto &e : errno_names)
        if (std::strcmp(dash + 1, e.name) == 0)
            f.error = e.value;
    if (std::strcmp(f.call, "write") == 0)
        for (const auto &s : specials)
            if (std::strcmp(dash + 1, s.name) == 0)
                f.write = s.kind;
    return f;
}

const fault &chosen()
{
    static const fault f = parse(std::getenv("REVSTORE_FAULT"));
    return f;
}

bool hits(const char *call)
{
    return std::strcmp(chosen().call, call) == 0 &&
           (chosen().error != 0 || chosen().write != special::none);
}

// The store's crls/ directory as the store builds it from CERTLIB_DIR.
const char *crls_prefix()
{
    static char prefix[4096];
    static bool made = false;
    if (!made) {
        const char *root = std::getenv("CERTLIB_DIR");
        if (!root || !*root)
            root = "/var/lib/certlib";
        size_t n = std::strlen(root);
        while (n > 1 && root[n - 1] == '/')
            --n;
        if (n + 7 < sizeof prefix) {
            std::memcpy(prefix, root, n);
            std::memcpy(prefix + n, "/crls/", 7);
        }
        made = true;
    }
    return prefix;
}

bool under(const char *prefix, const char *path)
{
    return path && *prefix && std::strncmp(path, prefix, std::strlen(prefix)) == 0;
}

bool in_crls(const char *path) { return under(crls_prefix(), path); }

// Where the faults hit.
bool in_fault_dir(const char *path)
{
    const char *dir = std::getenv("REVSTORE_FAULT_DIR");
    return dir && *dir ? under(dir, path) : in_crls(path);
}

// With REVSTORE_FAULT_DIR, a name relative to a directory's descriptor as
// the path it stands for: -o writes its file through the descriptor of
// its directory.  Otherwise, and where the descriptor says nothing, the
// name as it is.
const char *at_path(int dir, const char *path, char *buffer, size_t size)
{
    const char *fault_dir = std::getenv("REVSTORE_FAULT_DIR");
    if (!path || path[0] == '/' || dir == AT_FDCWD || !fault_dir || !*fault_dir)
        return path;
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", dir);
    const ssize_t n = readlink(link, buffer, size - 1);
    if (n <= 0 || static_cast<size_t>(n) + 2 + std::strlen(path) >= size)
        return path;
    buffer[n] = '/';
    std::strcpy(buffer + n + 1, path);
    return buffer;
}

void append_line(const char *log, const char *call)
{
    if (!log)
        return;
    int saved = errno;
    int fd = real_open()(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd >= 0) {
        real_write()(fd, call, std::strlen(call));
        real_write()(fd, "\n", 1);
        real_close()(fd);
    }
    errno = saved;
}

void note(const char *call) { append_line(std::getenv("REVSTORE_FAULT_LOG"), call); }

bool exists(const char *path)
{
    return access(path, F_OK) == 0;
}

// True when the path was stat'ed or opened before; remembers it otherwise.
bool seen_before(const char *path)
{
    static char seen[256][512];
    static int count = 0;
    for (int i = 0; i < count; i++)
        if (std::strcmp(seen[i], path) == 0)
            return true;
    if (count < 256 && std::strlen(path) < sizeof seen[0])
        std::strcpy(seen[count++], path);
    return false;
}

// Stops the run at the first use of the call that REVSTORE_HOLD names.
void hold_at(const char *call, const char *path)
{
    static bool done = false;
    const char *held = std::getenv("REVSTORE_HOLD");
    const char *dir = std::getenv("REVSTORE_HOLD_DIR");
    if (done || !held || !dir || std::strcmp(held, call) != 0 || !in_crls(path))
        return;
    if (std::strcmp(call, "stat") == 0 && !seen_before(path))
        return;
    done = true;
    int saved = errno;
    char held_path[4096], go_path[4096];
    std::snprintf(held_path, sizeof held_path, "%s/held", dir);
    std::snprintf(go_path, sizeof go_path, "%s/go", dir);
    char pid[32];
    std::snprintf(pid, sizeof pid, "%ld", static_cast<long>(getpid()));
    append_line(held_path, pid);
    const timespec pause = {0, 5 * 1000 * 1000};
    for (int waited = 0; waited < 120 * 200 && !exists(go_path); waited++)
        nanosleep(&pause, nullptr);
    errno = saved;
}

// The files under crls/ opened for writing, and how many writes each had.
constexpr int max_fd = 4096;
bool tracked[max_fd];
int writes[max_fd];

bool is_tracked(int fd)
{
    static const bool stdout_hit = std::getenv("REVSTORE_FAULT_STDOUT") != nullptr;
    return fd >= 0 && fd < max_fd && (tracked[fd] || (fd == STDOUT_FILENO && stdout_hit));
}

int fail(const char *call, int error)
{
    note(call);
    errno = error;
    return -1;
}

// Opens through the real call unless the fault says otherwise, and tracks
// what it opened.
template <typename Real>
int open_checked(const char *path, int flags, Real real)
{
    bool writing = (flags & O_ACCMODE) != O_RDONLY && in_fault_dir(path);
    if (!writing && in_crls(path))
        seen_before(path);
    if (writing && hits("open"))
        return fail("open", chosen().error);
    int fd = real();
    if (writing && fd >= 0 && fd < max_fd) {
        tracked[fd] = true;
        writes[fd] = 0;
    }
    return fd;
}

mode_t mode_of(int flags, va_list ap)
{
    return (flags & (O_CREAT | O_TMPFILE)) ? static_cast<mode_t>(va_arg(ap, int)) : 0;
}

} // namespace

extern "C" {

int open(const char *path, int flags, ...)
{
    va_list ap;
    va_start(ap, flags);
    mode_t mode = mode_of(flags, ap);
    va_end(ap);
    return open_checked(path, flags, [&] { return real_open()(path, flags, mode); });
}

int open64(const char *path, int flags, ...)
{
    va_list ap;
    va_start(ap, flags);
    mode_t mode = mode_of(flags, ap);
    va_end(ap);
    static open_fn real = next<open_fn>("open64");
    return open_checked(path, flags, [&] { return real(path, flags, mode); });
}

int openat(int dir, const char *path, int flags, ...)
{
    va_list ap;
    va_start(ap, flags);
    mode_t mode = mode_of(flags, ap);
    va_end(ap);
    static openat_fn real = next<openat_fn>("openat");
    char full[4096];
    return open_checked(at_path(dir, path, full, sizeof full), flags,
                        [&] { return real(dir, path, flags, mode); });
}

int openat64(int dir, const char *path, int flags, ...)
{
    va_list ap;
    va_start(ap, flags);
    mode_t mode = mode_of(flags, ap);
    va_end(ap);
    static openat_fn real = next<openat_fn>("openat64");
    char full[4096];
    return open_checked(at_path(dir, path, full, sizeof full), flags,
                        [&] { return real(dir, path, flags, mode); });
}

ssize_t write(int fd, const void *bytes, size_t count)
{
    if (!is_tracked(fd) || !hits("write"))
        return real_write()(fd, bytes, count);
    int n = writes[fd]++;
    switch (chosen().write) {
    case special::none:
        return fail("write", chosen().error);
    case special::short_write:
        if (n > 0 || count < 2)
            return fail("write", ENOSPC);
        note("write");
        return real_write()(fd, bytes, count / 2);
    case special::zero_write:
        note("write");
        return 0;
    case special::trickle:
        note("write");
        return real_write()(fd, bytes, count < 7 ? count : 7);
    case special::eintr:
        if (n == 0)
            return fail("write", EINTR);
        return real_write()(fd, bytes, count);
    }
    return real_write()(fd, bytes, count);
}

int fsync(int fd)
{
    static fd_fn real = next<fd_fn>("fsync");
    if (is_tracked(fd) && hits("fsync"))
        return fail("fsync", chosen().error);
    return real(fd);
}

int fdatasync(int fd)
{
    static fd_fn real = next<fd_fn>("fdatasync");
    if (is_tracked(fd) && hits("fsync"))
        return fail("fsync", chosen().error);
    return real(fd);
}

// A sync of the whole file system through the CRL directory stands for
// the fsync of each file written since, and fails as they would.
int syncfs(int fd)
{
    static fd_fn real = next<fd_fn>("syncfs");
    char link[64], path[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, path, sizeof path - 2);
    if (n > 0 && hits("fsync")) {
        path[n] = '/';
        path[n + 1] = '\0';
        if (in_fault_dir(path))
            return fail("fsync", chosen().error);
    }
    return real(fd);
}

// As on Linux, the descriptor is closed even when close reports an error.
int close(int fd)
{
    bool was_tracked = is_tracked(fd);
    if (was_tracked)
        tracked[fd] = false;
    int result = real_close()(fd);
    if (was_tracked && result == 0 && hits("close"))
        return fail("close", chosen().error);
    return result;
}

int link(const char *from, const char *to)
{
    static link_fn real = next<link_fn>("link");
    hold_at("link", to);
    if (in_fault_dir(to) && hits("link"))
        return fail("link", chosen().error);
    return real(from, to);
}

int linkat(int from_dir, const char *from, int to_dir, const char *to, int flags)
{
    static linkat_fn real = next<linkat_fn>("linkat");
    hold_at("link", to);
    char full[4096];
    if (in_fault_dir(at_path(to_dir, to, full, sizeof full)) && hits("link"))
        return fail("link", chosen().error);
    return real(from_dir, from, to_dir, to, flags);
}

int unlink(const char *path)
{
    static path_fn real = next<path_fn>("unlink");
    hold_at("unlink", path);
    if (in_fault_dir(path) && hits("unlink"))
        return fail("unlink", chosen().error);
    return real(path);
}

int unlinkat(int dir, const char *path, int flags)
{
    static unlinkat_fn real = next<unlinkat_fn>("unlinkat");
    hold_at("unlink", path);
    if (in_fault_dir(path) && hits("unlink"))
        return fail("unlink", chosen().error);
    return real(dir, path, flags);
}

int rename(const char *from, const char *to)
{
    static link_fn real = next<link_fn>("rename");
    if (in_fault_dir(to) && hits("rename"))
        return fail("rename", chosen().error);
    return real(from, to);
}

int renameat(int from_dir, const char *from, int to_dir, const char *to)
{
    static renameat_fn real = next<renameat_fn>("renameat");
    char full[4096];
    if (in_fault_dir(at_path(to_dir, to, full, sizeof full)) && hits("rename"))
        return fail("rename", chosen().error);
    return real(from_dir, from, to_dir, to);
}

int stat(const char *path, struct stat *st)
{
    static stat_fn real = next<stat_fn>("stat");
    hold_at("stat", path);
    return real(path, st);
}

int stat64(const char *path, struct stat64 *st)
{
    static stat64_fn real = next<stat64_fn>("stat64");
    hold_at("stat", path);
    return real(path, st);
}

void *dlopen(const char *file, int flags)
{
    static dlopen_fn real = next<dlopen_fn>("dlopen");
    // A name that no system has, so that the loader itself says why.
    if (file && std::strstr(file, "libcurl") && hits("dlopen"))
        return real("libcurl.so.absent", flags);
    return real(file, flags);
}

int flock(int fd, int operation)
{
    static flock_fn real = next<flock_fn>("flock");
    if ((operation & LOCK_EX) && !(operation & LOCK_NB)) {
        append_line(std::getenv("REVSTORE_WAIT_LOG"), "flock");
        if (hits("flock"))
            return fail("flock", chosen().error);
    }
    return real(fd, operation);
}

} // extern "C"
