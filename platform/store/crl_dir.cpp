/*
 * Holds one descriptor of the CRL directory for locking and syncing, and tells stored files apart
 * by their stat data. A run constructs CrlDir, needs lock() to succeed, then changes slots and
 * syncs. What keep_identity records at reading, is_file_read compares later, and
 * remove_if_unchanged unlinks only on a match.
 */
#include "platform/store/crl_dir.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/store/crl_dir_file.h"
#include "platform/store/store_state.h"

std::string crl_dir_path()
{
    std::string path = certlib_crls_dir();
    // "/a/" becomes "/a", while the size test keeps a bare "/" from becoming empty.
    if (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

CrlDir::CrlDir()
    : fd_(open(certlib_crls_dir(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
{
    // Kept because later calls may overwrite errno before lock() reports it.
    if (!fd_)
        open_error_ = errno;
}

CrlDir::~CrlDir() = default;

bool CrlDir::lock()
{
    if (!fd_) {
        errno = open_error_;
        return false;
    }
    // A signal can interrupt the wait, so EINTR tries again.
    while (flock(fd_.get(), LOCK_EX) != 0)
        if (errno != EINTR)
            return false;
    return true;
}

bool CrlDir::sync() const { return fsync(fd_.get()) == 0; }

// Since Linux 5.8 syncfs() reports the file system's write-back errors.
bool CrlDir::sync_files() const { return syncfs(fd_.get()) == 0; }

namespace certlib {

namespace {

int64_t mtime_ns(const struct stat &st)
{
    // Widened before multiplying: 2 s and 5 ns give 2000000005.
    return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

} // namespace

// No separator is added here, so crls_dir must end with one.
std::string slot_path(std::string_view slot) { return store().crls_dir + std::string(slot); }

void keep_identity(crl_entry &e, const struct stat &st)
{
    e.dev = static_cast<uint64_t>(st.st_dev);
    e.ino = static_cast<uint64_t>(st.st_ino);
    e.mtime_ns = mtime_ns(st);
}

bool is_file_read(const crl_entry &e, const struct stat &st)
{
    return e.dev == static_cast<uint64_t>(st.st_dev) &&
           e.ino == static_cast<uint64_t>(st.st_ino) &&
           e.datalen == static_cast<uint64_t>(st.st_size) && e.mtime_ns == mtime_ns(st);
}

} // namespace certlib

slot_removal remove_if_unchanged(const crl_entry &crl)
{
    const std::string path = certlib::slot_path(crl.slot);
    struct stat st;
    // Only ENOENT proves the slot empty; other errors leave that unknown.
    if (stat(path.c_str(), &st) != 0)
        return errno == ENOENT ? slot_removal::gone : slot_removal::failed;
    if (!certlib::is_file_read(crl, st))
        return slot_removal::gone;
    if (unlink(path.c_str()) == 0 || errno == ENOENT)
        return slot_removal::removed;
    return slot_removal::failed;
}
