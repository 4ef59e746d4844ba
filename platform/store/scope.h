// Which CRLs answer for the same certificates: a CRL's scope (RFC 5280,
// 5.2.5 and 6.3.3), and whether a CRL's scope covers a certificate.  The
// one key by which the store groups CRLs.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "platform/certlib.h"
#include "platform/x509/x509.hpp"

namespace certlib {

struct Scope {
    std::string issuer;  // the issuer name's form
    std::string key;     // the key identifier it answers for; empty: any key
    std::string idp;     // its issuing distribution point as one text;
                         // empty without one
    bool delta = false;
    bool operator==(const Scope &) const = default;
};

struct ScopeHash {
    size_t operator()(const Scope &s) const;
};

// The same scope for the other kind (complete or delta).
Scope of_kind(Scope scope, bool delta);

// The IDP as the text Scope::idp holds: equal exactly where two IDPs name
// the same points, flags and reasons.
std::string idp_text(const xtk_crl_idp &idp);

inline constexpr int all_reasons = certlib_all_reasons;

// The reasons the IDP's CRL speaks for, as XTK_REASON_* flags: all of
// them without onlySomeReasons (RFC 5280, 5.2.5).
int reasons_mask(const xtk_crl_idp &idp);

// True when a CRL of the issuer, key and IDP given covers the certificate:
// the same issuer; the same key identifier where both carry one; when the
// IDP names distribution points, one of them is one of the certificate's;
// only-user CRLs cover no CA certificate, only-CA CRLs nothing else, and
// only-attribute CRLs and broken IDPs nothing at all.
bool covers(const std::string &issuer, const std::string &key,
            const xtk_crl_idp &idp, const xtk_cert_coverage &cert);

} // namespace certlib
