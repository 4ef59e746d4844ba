// What one covering CRL and the delta CRL of its scope say of a serial
// number (RFC 5280, 5.3.1 and 6.3.3): a pure rule, so that a table can
// hold it.
#pragma once

#include <optional>

#include "platform/certlib.h"

namespace certlib {

// What a walk through one CRL found of a serial number: the entry that
// weighs most (a final reason before a hold, a hold before a removal, the
// first of equals), so that the order of its entries does not count.
struct Reading {
    std::optional<certlib_listing> listed;
    // An entry that does not read: the serial may lie beyond it.
    bool broken = false;
};

// How the complete CRL and its delta stand in time.
struct ScopeUse {
    bool expired = false;        // the complete CRL's next update has passed
    bool delta = false;          // a verified delta CRL is applied
    bool delta_expired = false;  // and its next update has passed
};

struct ScopeAnswer {
    certlib_answer kind = certlib_answer::good;
    certlib_why why = certlib_why::none;  // unknown: expired or broken
    certlib_listing entry;                // revoked: the entry
    bool by_delta = false;                // the delta's entry or reading
};

// A final reason revokes wherever it stands, expired or not; a hold
// counts only from a CRL that is current (an expired complete CRL is
// current through a current delta), unless a current delta lifts it with
// removeFromCRL; a removal in a complete CRL says nothing, as only delta
// CRLs may carry one.  Good means the pair speaks for the serial now.
ScopeAnswer scope_verdict(const ScopeUse &use, const Reading &complete,
                          const Reading &delta);

// The rank of an entry's reason: final 2, hold 1, removeFromCRL 0.
int listing_weight(const certlib_listing &l);

} // namespace certlib
