// The selection that listing, extracting and removing share: the stored
// CRLs first, and only when none was selected, the certificates' CRLs.
#pragma once

#include "platform/certlib.h"

// Runs both phases; on return matches tells whether anything was acted on.
void select_crls(certspec *spec, certlib_crl_cb on_crl, certlib_cert_cb on_cert);
// The body of every certificate callback: the attached CRL goes to on_crl.
int act_on_attached(cert_entry *entry, certlib_crl_cb on_crl);
