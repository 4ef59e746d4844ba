/*
 * Opens the CRL directory once and keeps that descriptor for the lock, its release and the sync.
 */
#include "ops/crl_dir.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/certlib.h"
#include "runtime/diag.h"
#include "runtime/fatal.h"

std::string crl_dir_path()
{
    std::string path = certlib_crls_dir();
    // "/a/" becomes "/a", while "/" alone keeps its separator.
    if (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

CrlDir::CrlDir()
    : fd_(open(certlib_crls_dir(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
{
    if (!fd_) {
        std::perror(_("Unable to open CRL database."));
        finish(1);
    }
}

CrlDir::~CrlDir() = default;

bool CrlDir::lock()
{
    // A signal that interrupts the wait is no failure: the wait starts again.
    while (flock(fd_.get(), LOCK_EX) != 0)
        if (errno != EINTR)
            return false;
    return true;
}

void CrlDir::unlock() { flock(fd_.get(), LOCK_UN); }

bool CrlDir::sync() const { return fsync(fd_.get()) == 0; }
