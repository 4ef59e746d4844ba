#include "ops/slot_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "front/diag.h"
#include "front/fatal.h"
#include "platform/certlib.h"

namespace {

// Slots taken by the current store_in_free_slots; a failure takes them back.
std::vector<std::string> taken_by_run;

// Removes the unfinished file and ends the run, reporting the error that
// caused it rather than any error of the clean-up.
[[noreturn]] void abandon(const std::string &file, const char *report)
{
    int err = errno;
    unlink(file.c_str());
    for (const std::string &slot : taken_by_run)
        unlink(slot.c_str());
    errno = err;
    std::perror(report);
    finish(1);
}

bool write_all(int fd, const unsigned char *bytes, size_t count)
{
    while (count > 0) {
        ssize_t n = write(fd, bytes, count);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0) {
            errno = EIO;
            return false;
        }
        bytes += n;
        count -= static_cast<size_t>(n);
    }
    return true;
}

// A name that the store never takes for a slot (it is not a number) and
// that no other running writer uses (it carries our process id).
std::string create_scratch(int *fd)
{
    std::string stem = std::string(certlib_crls_dir()) + ".add." +
                       std::to_string(getpid()) + ".";
    for (unsigned n = 0;; n++) {
        std::string path = stem + std::to_string(n);
        *fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (*fd >= 0)
            return path;
        if (errno != EEXIST) {
            std::perror(_("Unable to open CRL database."));
            finish(1);
        }
        // Left behind by a killed writer that had our process id: next.
    }
}

} // namespace

int store_in_free_slot(const unsigned char *bytes, size_t count)
{
    // The bytes go to a scratch file first and reach a slot name by link(),
    // which fails with EEXIST when the slot is taken: readers never see a
    // partial CRL, and two writers never share a slot.
    int fd;
    std::string scratch = create_scratch(&fd);
    if (!write_all(fd, bytes, count) || fsync(fd) != 0) {
        int err = errno;
        close(fd);
        errno = err;
        abandon(scratch, scratch.c_str());
    }
    if (close(fd) != 0)
        abandon(scratch, scratch.c_str());

    int n = 0;
    for (;; n++) {
        std::string slot = std::string(certlib_crls_dir()) + std::to_string(n);
        if (link(scratch.c_str(), slot.c_str()) == 0)
            break;
        if (errno != EEXIST)
            abandon(scratch, _("Unable to open CRL database."));
    }
    // The CRL is stored; a scratch name that stays behind is never read as
    // a slot.
    unlink(scratch.c_str());
    return n;
}

std::vector<int> store_in_free_slots(
    const std::vector<std::span<const unsigned char>> &crls)
{
    taken_by_run.clear();
    std::vector<int> slots;
    for (std::span<const unsigned char> crl : crls) {
        slots.push_back(store_in_free_slot(crl.data(), crl.size()));
        taken_by_run.push_back(std::string(certlib_crls_dir()) +
                               std::to_string(slots.back()));
    }
    taken_by_run.clear();
    return slots;
}
