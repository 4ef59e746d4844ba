// Whether a CRL could be used at all, as adding and refreshing ask before
// they store it.
#include <optional>
#include <string>

#include "platform/certlib.h"
#include "platform/store/context.h"
#include "platform/store/store_state.h"
#include "platform/store/trust.h"
#include "platform/x509/x509.hpp"

namespace {

// The first entry's critical extension that is not processed; one walk.
std::optional<std::string> entry_critical(xtk_x509_crl *crl)
{
    xtk_entry_iterator entries(crl);
    while (xtk_x509_revoked *r = entries.next())
        if (std::optional<std::string> oid = xtk_x509_revoked_unprocessed_critical(r))
            return oid;
    return std::nullopt;
}

} // namespace

// The first check that fails decides the kind: a CRL with an unprocessed critical extension both
// of its own and in an entry is reported as critical, with its own extension's OID. The signature
// is judged only after both extension checks pass.
certlib_refusal certlib_refusal_of(xtk_x509_crl *crl)
{
    certlib_refusal out;
    if (std::optional<std::string> oid = xtk_x509_crl_unprocessed_critical(crl)) {
        out.kind = certlib_refusal_kind::critical;
        out.oid = std::move(*oid);
        return out;
    }
    if (std::optional<std::string> oid = entry_critical(crl)) {
        out.kind = certlib_refusal_kind::entry_critical;
        out.oid = std::move(*oid);
        return out;
    }
    switch (certlib_verify_crl(crl)) {
    // A CRL that verifies returns out just as it was constructed.
    case CERTLIB_VERIFIED: return out;
    case CERTLIB_UNVERIFIED:
        out.kind = certlib_refusal_kind::unverified;
        return out;
    default: break;
    }
    // Set before the store is consulted, so that a store that is not open or an issuer without a
    // name form still gives refuted.
    out.kind = certlib_refusal_kind::refuted;
    certlib::Store &s = certlib::store();
    const std::optional<std::string> issuer = xtk_x509_crl_issuer_form(crl);
    if (!s.open || !issuer)
        return out;
    // The lookup passes the issuer's name but no key identifier.
    if (certlib::verifies_without_right(crl, certlib::store_issuers(s)(*issuer, std::nullopt)))
        out.kind = certlib_refusal_kind::no_crl_sign;
    return out;
}
