// Refreshing the store (--refresh) from where its certificates say their
// issuers publish CRLs.
#pragma once

#include <span>

#include "platform/certlib.h"

// Fetches the CRLs at the URLs that the store names, each URL once: the
// distribution points and freshest CRL extensions of its certificates, the
// issuing distribution points and freshest CRL extensions of its CRLs, and
// the store's URL list (url_file.h); with a spec only the URLs of the
// certificates it selects.  Stores each CRL that a stored issuer
// certificate vouches for and that is newer than every stored CRL of its
// scope, removing those it supersedes.  One line per URL as it finishes;
// afterwards the current complete CRLs that are due or expired are named
// on standard error, and the issuers left without one (with a spec, of the
// issuers looked at only).  A URL that could not be fetched while the CRL
// stored from it is not due within refresh_tolerance is a warning, named
// on standard error too (tolerance.h).  Returns 1 when any URL failed
// otherwise, an issuer is left with an expired CRL, the URL list has a bad
// line or the patterns selected no certificate (named by the patterns as
// given, asked), else 0.
int refresh_crls(certspec *spec, std::span<char *const> asked);
