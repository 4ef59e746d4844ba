// What RFC 5280 makes of the CRLs of a small PKI described as data
// (tests/cli/pki.h), as far as the data shows it: which CRLs a
// certificate's issuer published, their times, scopes and use.  The
// differential's departures from OpenSSL's verifier are judged by them.
#pragma once

#include <vector>

#include "tests/cli/pki.h"

namespace pki {

// The CRLs that the issuer of a certificate published, or the cRLIssuer
// of its distribution point.
std::vector<const Crl *> crls_of(const Pki &p, const Cert &c);
bool expired(const Crl &c);
bool current(const Crl &c);
bool final_reason(const Entry &e);
bool same_scope(const Crl &a, const Crl &b);
const Cert *signer_of(const Pki &p, const Crl &crl);
// A critical extension, of the CRL or of an entry, that nobody processes.
bool critical(const Crl &c);
bool usable(const Pki &p, const Crl &crl);
bool covers(const Crl &crl, const Cert &c);
bool listed_by_usable(const Pki &p, const Cert &c);

} // namespace pki
