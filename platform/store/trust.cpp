/*
 * Judges a CRL by trying each candidate certificate's key on its signature, then hands the verdict
 * on as a public code and as text. The candidates come from the caller, already matched to the
 * CRL's issuer, and nothing is kept between calls.
 */
#include "platform/store/trust.h"

#include <algorithm>

#include "platform/x509/x509.hpp"

namespace certlib {

const Issuer *vouching_issuer(xtk_x509_crl *crl, const Issuers &issuers)
{
    // A key whose usage excludes CRL signing vouches for no CRL, however
    // well its signature verifies (RFC 5280, 4.2.1.3).
    auto vouches = std::find_if(issuers.begin(), issuers.end(), [&](const Issuer &issuer) {
        return xtk_x509_cert_may_sign_crls(issuer.cert) &&
               xtk_x509_crl_verify(crl, issuer.cert);
    });
    // Points into the caller's vector, so it lasts only while that stays unchanged.
    return vouches == issuers.end() ? nullptr : &*vouches;
}

bool verifies_without_right(xtk_x509_crl *crl, const Issuers &issuers)
{
    return std::any_of(issuers.begin(), issuers.end(), [&](const Issuer &i) {
        return !xtk_x509_cert_may_sign_crls(i.cert) && xtk_x509_crl_verify(crl, i.cert);
    });
}

Verified verify_crl(xtk_x509_crl *crl, const Issuers &issuers)
{
    // Told apart first, because the search returns null for an empty list too and would report a
    // refusal.
    if (issuers.empty())
        return Verified::unknown;
    return vouching_issuer(crl, issuers) ? Verified::yes : Verified::no;
}

int verified_code(Verified v)
{
    switch (v) {
    case Verified::yes: return CERTLIB_VERIFIED;
    case Verified::no: return CERTLIB_REFUTED;
    case Verified::unknown: break;
    }
    return CERTLIB_UNVERIFIED;
}

const char *verified_text(Verified v) { return certlib_verified_text(verified_code(v)); }

} // namespace certlib
