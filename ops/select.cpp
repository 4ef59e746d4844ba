#include "ops/select.h"

#include "patterns/patterns.h"
#include "runtime/diag.h"
#include "runtime/state.h"

void select_crls(certspec *spec, certlib_crl_cb on_crl, certlib_cert_cb on_cert)
{
    certlib_find_crl_spec(spec, on_crl);
    if (matches)
        return;
    search_certs(spec);
    certlib_find_cert_spec(spec, on_cert);
    if (!matches)
        debug(N_("Not certificate match."));
}

int act_on_attached(cert_entry *entry, certlib_crl_cb on_crl)
{
    if (!entry->crl) {
        debug(N_("Cert found, but no CRL attached."));
        return 0;
    }
    on_crl(entry->crl);
    return 1;
}
