// Which stored CRL is attached to a certificate.
#pragma once

#include <memory>
#include <vector>

#include "platform/store/state.h"

namespace certlib {

// Of the CRLs of one issuer (by issuer name text), the one that covers its
// certificates: a complete CRL, never a delta CRL, and where the store holds
// certificates of that issuer, only one whose signature verifies with one of
// their keys.  The latest this-update time wins, then the highest slot.
// Null when none does.
crl_entry *covering_crl(const std::vector<StoredCrl *> &candidates,
                        const std::vector<const xtk_x509_cert *> &issuers);

// Sets each certificate's crl to the CRL that covers it, or null.
void attach_crls(const std::vector<std::unique_ptr<StoredCrl>> &crls,
                 std::vector<std::unique_ptr<StoredCert>> &certs);

} // namespace certlib
