/*
 * Finds the CRLs that an operation acts on: the spec is tried on the stored CRLs, and only when
 * that yields nothing does the search go on to certificates and the CRL attached to each. One form
 * works through callbacks and the shared matches flag, the other through whole selections and its
 * return value.
 */
#include "ops/select.h"

#include "patterns/patterns.h"
#include "runtime/diag.h"
#include "runtime/state.h"

namespace {

// The certificate phase found nothing to act on.
void no_certificate_match() { debug(N_("Not certificate match.")); }

bool has_attached(const cert_entry &entry)
{
    if (!entry.crl)
        debug(N_("Cert found, but no CRL attached."));
    return entry.crl != nullptr;
}

} // namespace

void select_crls(certspec *spec, certlib_crl_cb on_crl, certlib_cert_cb on_cert)
{
    certlib_find_crl_spec(spec, on_crl);
    // The on_crl callback has to set matches, or the certificate phase runs as well.
    if (matches)
        return;
    search_certs(spec);
    certlib_find_cert_spec(spec, on_cert);
    if (!matches)
        no_certificate_match();
}

int act_on_attached(cert_entry *entry, certlib_crl_cb on_crl)
{
    if (!has_attached(*entry))
        return 0;
    on_crl(entry->crl);
    return 1;
}

bool for_selected_crls(certspec *spec, const selected_crl_act &act)
{
    const certlib_selection direct = certlib_select(certlib_of::crls, spec);
    for (crl_entry *crl : direct.crls)
        act(*crl, direct);
    if (!direct.crls.empty() || !spec)
        return !direct.crls.empty();
    search_certs(spec);
    const certlib_selection via_certs = certlib_select(certlib_of::certs, spec);
    bool acted = false;
    for (cert_entry *cert : via_certs.certs)
        if (has_attached(*cert)) {
            act(*cert->crl, via_certs);
            acted = true;
        }
    if (!acted)
        no_certificate_match();
    return acted;
}
