// What selectors and attachment know of the store beyond one CRL: the
// certificates of the CRLs' issuers and the facts of the stored CRLs.
#pragma once

#include <functional>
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

// What a selection's standing is asked of: the facts that judge its CRLs,
// made when they are first needed.
struct Judge {
    std::function<std::shared_ptr<const Facts>()> make;
    std::shared_ptr<const Facts> made;

    const std::shared_ptr<const Facts> &facts();
};

} // namespace certlib
