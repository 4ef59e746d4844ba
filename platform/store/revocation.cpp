// What a certificate's revocation status is read from: the CRLs that
// cover it and its issuer's certificates in the store.
#include <algorithm>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/certlib.h"
#include "platform/store/context.h"
#include "platform/store/facts.h"
#include "platform/store/scope.h"
#include "platform/store/store_state.h"

namespace certlib {

namespace {

// The newest complete CRL of a scope that covers the certificate among
// those that count for nothing; asked only where none covers it, so once
// for the certificates of an issuer without a CRL.
const crl_entry *passed_over(const Store &s, const Facts &facts,
                             const xtk_cert_coverage &cert)
{
    const crl_entry *newest = nullptr;
    for (const auto &stored : s.crls) {
        const crl_entry &e = stored->entry;
        const Scope &scope = facts.scope(e);
        if (scope.delta || scope.issuer != cert.issuer ||
            !covers(scope.issuer, scope.key, facts.idp(e), cert))
            continue;
        if (!newest || facts.compare(e, *newest) >= 0)
            newest = &e;
    }
    return newest;
}

// What the certificates of one coverage key share.
struct Shared {
    certlib_revocation_source source;  // without issuers
    std::string issuer;
    std::optional<std::string> key_id;
};

Shared shared_of(const Store &s, const Facts &facts, const xtk_cert_coverage &cert)
{
    Shared out;
    out.issuer = cert.issuer;
    out.key_id = cert.key_id;
    certlib_revocation_source &src = out.source;
    src.ca = cert.ca;
    src.crl = facts.covering(cert);
    src.current = src.crl != nullptr;
    if (!src.crl)
        src.crl = passed_over(s, facts, cert);
    if (!src.crl)
        return out;
    src.verified = verified_code(facts.verified(*src.crl));
    src.expired = is_expired(src.crl->crl, s.now);
    src.ahead = facts.ahead(*src.crl);
    if (src.current)
        src.delta = facts.delta_of(*src.crl);
    if (src.delta)
        src.delta_verified = verified_code(facts.verified(*src.delta));
    return out;
}

// A certificate whose subject is its issuer ends a chain: a root, or the
// link certificate of a CA that renewed its key.
bool self_issued(const xtk_x509_cert *cert, const std::string &issuer)
{
    return xtk_x509_cert_subject_digest(cert) == xtk_text_digest(issuer) &&
           xtk_x509_cert_subject_form(cert) == issuer;
}

std::vector<const xtk_x509_cert *> issuers_of(Store &s, const xtk_x509_cert *cert,
                                              const Shared &shared)
{
    std::vector<const xtk_x509_cert *> out;
    if (self_issued(cert, shared.issuer))
        return out;
    const Issuers &named = store_issuers(s)(shared.issuer, shared.key_id);
    // Where the names and key identifiers cannot tell them apart, the
    // signature does.
    const bool one_key = std::all_of(named.begin(), named.end(), [&](const Issuer &i) {
        return i.key_id == named.front().key_id;
    });
    for (const Issuer &i : named)
        if (one_key || xtk_x509_cert_verify(cert, i.cert))
            out.push_back(i.cert);
    return out;
}

} // namespace

} // namespace certlib

std::vector<certlib_revocation_source> certlib_revocation_sources(
    const xtk_x509_cert *const *certs, size_t count)
{
    std::vector<certlib_revocation_source> out(count);
    certlib::Store &s = certlib::store();
    if (!s.open)
        return out;
    std::shared_ptr<const certlib::Facts> facts = certlib::store_facts(s);
    // Certificates of one issuer and key share their CRLs, found once.
    std::unordered_map<xtk_cert_coverage_key, certlib::Shared, xtk_cert_coverage_key_hash>
        by_coverage;
    for (size_t i = 0; i < count; i++) {
        auto [known, fresh] =
            by_coverage.try_emplace(xtk_x509_cert_coverage_key(certs[i]));
        if (fresh)
            known->second =
                certlib::shared_of(s, *facts, xtk_x509_cert_coverage(certs[i]));
        out[i] = known->second.source;
        out[i].issuers = certlib::issuers_of(s, certs[i], known->second);
    }
    return out;
}
