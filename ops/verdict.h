// The revocation status of one certificate from what its CRLs list (RFC
// 5280, 6.3.3): a pure rule, so that a table can hold it.
#pragma once

#include <optional>

#include "ops/unknown_reason.h"
#include "platform/certlib.h"
#include "platform/xtk.h"

// The entry of a CRL that lists a certificate's serial number.
struct listing {
    xtk_ber_time date{};
    std::optional<int> reason;  // its reason code, as an XTK_REASON_* flag
    xtk_ber_time invalidity{};  // unset where it has no invalidity date
};

// What a walk through one CRL found of a serial number.
struct crl_reading {
    std::optional<listing> listed;
    // An entry that does not read stood before the serial was found, so
    // that it may lie beyond.
    bool broken = false;
};

enum class answer { good, revoked, unknown };

struct verdict {
    answer kind = answer::unknown;
    unknown_why why = unknown_why::no_crl;
    listing entry;                   // revoked: the entry that revokes it
    const crl_entry *crl = nullptr;  // the CRL that answered, or null
};

// The answer that the certificate's own CRLs give: the source the store
// found and what the walks through its complete CRL and its delta CRL
// found (nothing for a CRL that is not there).  A revocation stands once a
// CRL that the issuer's certificates verify lists it, expired or not, and
// a delta's removeFromCRL takes back only a hold of the complete CRL; an
// answer of good asks for a complete CRL that is current, verified and not
// expired.  A delta CRL that its issuer's certificates do not verify is
// passed over.
verdict own_verdict(const certlib_revocation_source &source,
                    const crl_reading &complete, const crl_reading &delta);

// The rank of an answer among alternatives (the certificates of one
// issuer): the higher wins.
int preference(answer a);
