// What selectors and attachment know of the store beyond one CRL: the
// certificates of the CRLs' issuers and the facts of the stored CRLs.
#pragma once

#include <memory>
#include <vector>

#include "platform/store/facts.h"
#include "platform/store/store_state.h"

namespace certlib {

// The store's certificates by subject, loading them on the first call.
IssuersOf store_issuers(Store &s);

// Slots for verdicts on the loaded CRLs, kept for the run.
VerdictSlot store_verdicts(Store &s);

// The facts of the stored CRLs (loaded if need be), made once per run.
std::shared_ptr<const Facts> store_facts(Store &s);

// The facts of the stored CRLs and of others beside them, which count as
// newer than every stored one where numbers and times tie.
std::shared_ptr<const Facts> facts_with(Store &s,
                                        const std::vector<const crl_entry *> &others);

// Makes the facts of a walk known to certlib_crl_standing for as long as
// the walk runs; they are worked out only when a callback asks.
class Walk {
public:
    Walk(Store &s, std::function<std::shared_ptr<const Facts>()> facts);
    ~Walk();
    Walk(const Walk &) = delete;
    Walk &operator=(const Walk &) = delete;

private:
    Store &store_;
    std::function<std::shared_ptr<const Facts>()> outer_;
};

} // namespace certlib
