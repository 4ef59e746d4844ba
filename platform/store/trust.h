// Whether the store's certificates vouch for a CRL.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/certlib.h"
#include "platform/xtk.hpp"

namespace certlib {

// A certificate that may have issued a CRL, with its subject key
// identifier.
struct Issuer {
    const xtk_x509_cert *cert;
    std::optional<std::string> key_id;
};

// The certificates of a CRL's issuer: those whose subject name equals its
// issuer name as X.509 compares names and, where both carry one, whose
// subject key identifier is the CRL's authority key identifier.
using Issuers = std::vector<Issuer>;
inline const Issuers no_issuers;

enum class Verified { yes, no, unknown };

// The first of the issuers that may sign CRLs and whose key verifies the
// CRL's signature, or null.
const Issuer *vouching_issuer(xtk_x509_crl *crl, const Issuers &issuers);

// True when one of the issuers verifies the CRL's signature with a key
// whose usage leaves out cRLSign (RFC 5280, 4.2.1.3): a refusal that says
// so rather than "signature".
bool verifies_without_right(xtk_x509_crl *crl, const Issuers &issuers);

// yes when one of the issuers vouches; no when there are issuers and none
// does; unknown without any.
Verified verify_crl(xtk_x509_crl *crl, const Issuers &issuers);

// The judgement as certlib_verify_crl hands it out.
int verified_code(Verified v);

// The pattern value of a state: "yes", "no", "unknown".
const char *verified_text(Verified v);

} // namespace certlib
