#include "ops/list.h"

#include <cstdio>

#include "front/state.h"
#include "ops/select.h"
#include "report/report.h"

int print_crls(certspec *spec)
{
    if (!spec) {
        certlib_iterate_crls(print_crl);
        return 0;
    }
    select_crls(spec, print_crl, print_crl_from_cert);
    return matches ? 0 : 1;
}

int print_crl(crl_entry *entry)
{
    matches = 1;
    std::printf("%-2s) CRL: %s\n", entry->slot, entry->name);
    if (verbose) {
        dump_crl(entry->crl);
        std::printf("\n");
    }
    return 0;
}

int print_crl_from_cert(cert_entry *entry)
{
    return act_on_attached(entry, print_crl);
}
