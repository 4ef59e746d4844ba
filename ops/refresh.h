// Refreshing the store (--refresh) from where its certificates say their
// issuers publish CRLs.
#pragma once

#include "platform/certlib.h"

// Fetches the CRLs at the distribution points of the certificates that the
// patterns select (all with a null spec), each URL once, and stores each
// that a stored issuer certificate vouches for and that is newer than every
// stored CRL of its issuer and kind, removing those it supersedes.  One
// line per URL as it finishes; afterwards the newest CRLs of the issuers
// looked at that are due or expired are named on standard error, and the
// issuers left without any complete CRL.  Returns
// 1 when any URL failed or the patterns selected no certificate, else 0.
int refresh_crls(certspec *spec);

// The certificate callback: notes the certificate's URLs.
int refresh_from_cert(cert_entry *entry);
