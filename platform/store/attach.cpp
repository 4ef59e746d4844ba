#include "platform/store/attach.h"

#include <string>
#include <unordered_map>

#include "platform/store/revocation_crls.h"

namespace certlib {

void attach_crls(Store &s)
{
    CoveringCrls crls(s);
    // Certificates of one issuer and key share what decides their CRL,
    // which is then decoded once.
    std::unordered_map<xtk_cert_coverage_key, const crl_entry *, xtk_cert_coverage_key_hash>
        by_coverage;
    for (auto &c : s.certs) {
        auto [known, fresh] = by_coverage.try_emplace(
            xtk_x509_cert_coverage_key(c->cert.get()), nullptr);
        if (fresh)
            known->second = crls.attached(c->cert.get());
        // The engine hands out the store's own records, which are not const.
        c->entry.crl = const_cast<crl_entry *>(known->second);
    }
}

} // namespace certlib
