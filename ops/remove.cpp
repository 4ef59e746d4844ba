#include "ops/remove.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "ops/crl_dir.h"
#include "ops/select.h"
#include "runtime/diag.h"
#include "runtime/state.h"

namespace {

void report_failure(const crl_entry *entry)
{
    std::fprintf(stderr, "revstore: unlink %s: %s\n", entry->slot,
                 std::strerror(errno));
    errors = 1;
}

// True when the slot still holds the file that the store read.  A slot
// that is gone, or that another file took since, held the selected CRL,
// which is gone either way.  The size and the modification time tell a
// new file that got the freed inode number from the one that was read.
bool still_there(const crl_entry *entry, const std::string &path)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        if (errno != ENOENT)
            report_failure(entry);
        return false;
    }
    return static_cast<uint64_t>(st.st_dev) == entry->dev &&
           static_cast<uint64_t>(st.st_ino) == entry->ino &&
           static_cast<uint64_t>(st.st_size) == entry->datalen &&
           static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec ==
               entry->mtime_ns;
}

int ignore(crl_entry *) { return 0; }

} // namespace

int remove_crls(certspec *spec)
{
    // The CRLs are read first and the lock is taken after, so that two
    // removes of one CRL both chose it and both succeed; held to the end,
    // it keeps adds from refilling a slot between the check of a file and
    // its deletion, and the check tells a chosen file from one that took
    // its slot since it was read.
    certlib_iterate_crls(ignore);
    CrlDir dir;
    if (!dir.lock()) {
        std::perror(_("Unable to open CRL database."));
        return 1;
    }
    select_crls(spec, remove_crl, remove_crl_from_cert);
    if (!removed_slots.empty() && !dir.sync()) {
        std::perror(crl_dir_path().c_str());
        errors = 1;
    }
    if (matches)
        return errors;
    say(N_("revstore: no CRL found"));
    return 1;
}

int remove_crl(crl_entry *entry)
{
    matches = 1;
    // Certificates that share one CRL hand it over once each.
    if (removed_slots.count(entry->slot))
        return 0;
    std::string path = std::string(certlib_crls_dir()) + entry->slot;
    if (!still_there(entry, path))
        return 0;
    if (unlink(path.c_str()) == 0 || errno == ENOENT) {
        removed_slots.insert(entry->slot);
        return 0;
    }
    report_failure(entry);
    return 0;
}

int remove_crl_from_cert(cert_entry *entry)
{
    return act_on_attached(entry, remove_crl);
}
