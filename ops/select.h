// The selection that listing, extracting and removing share: the stored
// CRLs first, and only when none was selected, the certificates' CRLs.
#pragma once

#include <functional>

#include "platform/certlib.h"

// Runs both phases; on return matches tells whether anything was acted on.
void select_crls(certspec *spec, certlib_crl_cb on_crl, certlib_cert_cb on_cert);
// The body of every certificate callback: the attached CRL goes to on_crl.
int act_on_attached(cert_entry *entry, certlib_crl_cb on_crl);

// The same two phases over the store's selections (certlib_select), for the
// operations that take them whole: act gets each CRL acted on, with the
// selection that tells its standing, in the order of the walks; a CRL
// attached to several certificates comes once for each.  A null spec acts
// on every stored CRL.  True when any CRL was acted on.
using selected_crl_act = std::function<void(crl_entry &crl, const certlib_selection &from)>;
bool for_selected_crls(certspec *spec, const selected_crl_act &act);
