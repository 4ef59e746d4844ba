#include "ops/remove.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "front/diag.h"
#include "front/state.h"
#include "ops/select.h"

int remove_crls(certspec *spec)
{
    select_crls(spec, remove_crl, remove_crl_from_cert);
    if (matches)
        return errors;
    say(N_("revstore: no CRL found"));
    return 1;
}

int remove_crl(crl_entry *entry)
{
    matches = 1;
    // Certificates that share one CRL hand it over once each; it is gone
    // after the first, and that is no failure.
    if (removed_slots.count(entry->slot))
        return 0;
    std::string path = std::string(certlib_crls_dir()) + entry->slot;
    if (unlink(path.c_str()) == 0) {
        removed_slots.insert(entry->slot);
        return 0;
    }
    std::fprintf(stderr, "revstore: unlink %s: %s\n", entry->slot,
                 std::strerror(errno));
    errors = 1;
    return 0;
}

int remove_crl_from_cert(cert_entry *entry)
{
    return act_on_attached(entry, remove_crl);
}
