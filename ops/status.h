// Whether certificates are revoked (--status), answered from the CRLs and
// the CA certificates of the store.
#pragma once

#include "platform/certlib.h"

// Checks the certificates of infile ("-" for standard input; DER, PEM or a
// PEM bundle), or else the stored certificates that spec selects, or
// every stored certificate that is no CA when spec is null, and prints an
// answer for each: good, revoked or unknown, from its own CRLs and from
// those of its issuers' certificates in the store.  Returns the exit
// status: 0 when every one is good, 2 when any is revoked, else 1 (an
// unknown, nothing selected, patterns beside infile).
int check_status(const char *infile, certspec *spec);
