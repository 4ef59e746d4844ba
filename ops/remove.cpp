#include "ops/remove.h"

#include <cerrno>

#include "ops/dir_failure.h"
#include "ops/select.h"
#include "platform/store/crl_dir.h"
#include "runtime/diag.h"
#include "runtime/state.h"

namespace {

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
        report_crl_dir({false, errno});
        return 1;
    }
    select_crls(spec, remove_crl, remove_crl_from_cert);
    if (!removed_slots.empty() && !dir.sync()) {
        report_crl_dir({true, errno});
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
    switch (remove_if_unchanged(*entry)) {
    case slot_removal::removed:
        removed_slots.insert(entry->slot);
        break;
    case slot_removal::gone:
        break;
    case slot_removal::failed:
        report_unlink(entry->slot, errno);
        break;
    }
    return 0;
}

int remove_crl_from_cert(cert_entry *entry)
{
    return act_on_attached(entry, remove_crl);
}
