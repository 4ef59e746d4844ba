#include "ops/crl_dir.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "front/diag.h"
#include "front/fatal.h"
#include "platform/certlib.h"

namespace {

[[noreturn]] void cannot_open()
{
    std::perror(_("Unable to open CRL database."));
    finish(1);
}

} // namespace

std::string crl_dir_path()
{
    std::string path = certlib_crls_dir();
    if (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

CrlDir::CrlDir()
    : fd_(open(certlib_crls_dir(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
{
    if (fd_ < 0)
        cannot_open();
}

CrlDir::~CrlDir() { close(fd_); }

void CrlDir::lock()
{
    while (flock(fd_, LOCK_EX) != 0)
        if (errno != EINTR)
            cannot_open();
}

void CrlDir::unlock() { flock(fd_, LOCK_UN); }

bool CrlDir::sync() const { return fsync(fd_) == 0; }
