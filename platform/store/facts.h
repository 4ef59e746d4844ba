// What some selectors compare a CRL with besides the CRL itself: the moment
// of the command and the store's other CRLs.
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_set>
#include <vector>

#include "platform/certlib.h"

namespace certlib {

// True when the CRL carries a delta CRL indicator.
bool is_delta(xtk_x509_crl *crl);

// True when the CRL has a next update and it lies before now.
bool is_expired(xtk_x509_crl *crl, int64_t now);

// Made once per operation.  The entries must outlive the facts.
class Facts {
public:
    Facts(int64_t now, std::vector<const crl_entry *> crls);

    // Seconds since 1970, UTC.
    int64_t now() const { return now_; }

    // True when crls holds a newer CRL of the same issuer name text and the
    // same kind (complete or delta): newer by CRL number where both carry
    // one, else by a later this-update time.  Where that relation goes in
    // a circle, the latest this-update of the group still counts as current,
    // so that no issuer is left without a CRL of either kind.  Worked out for
    // all of crls at the first call, in one pass per issuer.
    bool superseded(const crl_entry &e) const;

private:
    int64_t now_;
    std::vector<const crl_entry *> crls_;
    mutable std::optional<std::unordered_set<const crl_entry *>> superseded_;
};

} // namespace certlib
