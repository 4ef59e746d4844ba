// Whether the store's certificates vouch for a CRL.
#pragma once

#include <vector>

#include "platform/xtk.hpp"

namespace certlib {

// The certificates of a CRL's issuer: those whose subject name text equals
// its issuer name text.
using Issuers = std::vector<const xtk_x509_cert *>;
inline const Issuers no_issuers;

enum class Verified { yes, no, unknown };

// yes when one of the issuers may sign CRLs and its key verifies the CRL's
// signature; no when there are issuers and none does; unknown without any.
Verified verify_crl(xtk_x509_crl *crl, const Issuers &issuers);

// The pattern value of a state: "yes", "no", "unknown".
const char *verified_text(Verified v);

} // namespace certlib
