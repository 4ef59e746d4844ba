/*
 * Groups the store's complete CRLs by issuer, finds those that cover a certificate and judges how
 * far each can be used. The constructor builds the issuer map once; covering() looks candidates up
 * in it, judged() settles signer, expiry and delta of one CRL, and attached() joins the two to
 * pick a single CRL. Results are kept in maps for the life of the object, keyed by coverage key or
 * by address, so the stored entries and certificates must stay where they are while it lives.
 */
#include "platform/store/revocation_crls.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "platform/store/context.h"
#include "platform/store/scope.h"

namespace certlib {

bool same_cert(const xtk_x509_cert *a, const xtk_x509_cert *b)
{
    if (a == b)
        return true;
    const std::span<const unsigned char> x = xtk_x509_cert_der(a), y = xtk_x509_cert_der(b);
    // The sizes are compared first, so memcmp never reads past the end of the shorter encoding.
    return x.size() == y.size() && std::memcmp(x.data(), y.data(), x.size()) == 0;
}

CoveringCrls::CoveringCrls(Store &s) : s_(s), facts_(store_facts(s))
{
    for (const auto &stored : s.crls) {
        const crl_entry &e = stored->entry;
        const Scope &scope = facts_->scope(e);
        // Deltas stay out of the map: judged() reaches one through the complete CRL that it
        // belongs to.
        if (!scope.delta && !facts_->superseded(e))
            by_issuer_[scope.issuer].push_back(&e);
    }
}

namespace {

bool named(const std::string &point, const xtk_crl_idp &idp)
{
    // Needs idp.points in sorted order; binary_search could miss a point in an unsorted list.
    return std::binary_search(idp.points.begin(), idp.points.end(), point);
}

int reasons_of(const std::optional<int> &point)
{
    return point.value_or(all_reasons);
}

// The reasons that the certificate's own points named by the IDP speak
// for; none when the IDP names no point or none of them is named.
std::optional<int> direct_reasons(const xtk_crl_idp &idp, const xtk_cert_coverage &cov)
{
    // Without named points the certificate's own points set no limit; add() in covering_of still
    // cuts the result down to the reasons of the IDP.
    if (!idp.names_points)
        return all_reasons;
    // Stays empty until a point matches, then gathers the union: matching points with reasons 2
    // and 4 give 6. A point with no reasons recorded, or beyond the end of point_reasons, counts
    // for all of them.
    std::optional<int> reasons;
    for (size_t k = 0; k < cov.points.size(); k++)
        if (named(cov.points[k], idp))
            reasons = reasons.value_or(0) |
                      reasons_of(k < cov.point_reasons.size() ? cov.point_reasons[k]
                                                              : std::nullopt);
    return reasons;
}

// An indirect CRL of the point's cRLIssuer covers what the point names
// (RFC 5280, 6.3.3 (b)(1) and (b)(2)(i)); a point without a name of its own
// is named by its cRLIssuer.
bool covers_indirect(const xtk_crl_idp &idp, const xtk_cert_coverage &cov,
                     const xtk_cert_coverage::indirect_point &point)
{
    if (!idp.indirect || !idp.valid || idp.only_attribute)
        return false;
    // The same split between user and CA certificates as in covers(), which is not called here
    // because it demands that the CRL's issuer be the certificate's own.
    if (cov.ca ? idp.only_user : idp.only_ca)
        return false;
    if (!idp.names_points)
        return true;
    if (!point.points.empty())
        return std::any_of(point.points.begin(), point.points.end(),
                           [&](const std::string &p) { return named(p, idp); });
    // An issuer form is looked up with a leading "D", so it matches only an entry of idp.points
    // written that way.
    return std::any_of(point.crl_issuers.begin(), point.crl_issuers.end(),
                       [&](const std::string &issuer) { return named("D" + issuer, idp); });
}

} // namespace

std::vector<Covering> covering_of(const Facts &facts, const CrlsByIssuer &by_issuer,
                                  const xtk_cert_coverage &cov)
{
    std::vector<Covering> out;
    // One CRL can be met several times, through the issuer and through several points. It keeps a
    // single entry whose reasons grow: met with 2 and later with 4, it ends with 6.
    auto add = [&](const crl_entry *e, int reasons) {
        // Reasons outside the IDP's own are dropped before merging, so a point asking for 6 at a
        // CRL limited to 2 adds just 2.
        reasons &= reasons_mask(facts.idp(*e));
        auto known = std::find_if(out.begin(), out.end(),
                                  [&](const Covering &c) { return c.crl == e; });
        if (known == out.end())
            out.push_back({e, reasons});
        else
            known->reasons |= reasons;
    };
    // The key identifier is no part of coverage: another key of the same
    // issuer may sign its CRLs.
    if (auto own = by_issuer.find(cov.issuer); own != by_issuer.end())
        for (const crl_entry *e : own->second)
            if (covers(cov.issuer, {}, facts.idp(*e), cov))
                if (const std::optional<int> reasons = direct_reasons(facts.idp(*e), cov))
                    add(e, *reasons);
    for (const xtk_cert_coverage::indirect_point &point : cov.indirect)
        for (const std::string &issuer : point.crl_issuers)
            if (auto of = by_issuer.find(issuer); of != by_issuer.end())
                for (const crl_entry *e : of->second)
                    if (covers_indirect(facts.idp(*e), cov, point))
                        add(e, reasons_of(point.reasons));
    // One that speaks for no reason here adds none (RFC 5280, 6.3.3 (e)).
    out.erase(std::remove_if(out.begin(), out.end(),
                             [](const Covering &c) { return c.reasons == 0; }),
              out.end());
    return out;
}

std::vector<Covering> CoveringCrls::find(const xtk_cert_coverage &cov) const
{
    std::vector<Covering> out = covering_of(*facts_, by_issuer_, cov);
    std::sort(out.begin(), out.end(), [](const Covering &a, const Covering &b) {
        return std::strcmp(a.crl->slot, b.crl->slot) < 0;
    });
    return out;
}

const CoveringCrls::Covered &CoveringCrls::covering(const xtk_x509_cert *cert)
{
    // References into an unordered_map survive later insertions. attached() depends on this: it
    // walks one entry while judged() may add others for the signers.
    auto [known, fresh] = covered_.try_emplace(xtk_x509_cert_coverage_key(cert));
    if (fresh) {
        known->second.coverage = xtk_x509_cert_coverage(cert);
        known->second.crls = find(known->second.coverage);
    }
    return known->second;
}

bool CoveringCrls::anchor(const xtk_x509_cert *cert, const xtk_cert_coverage &cov)
{
    // Most certificates are issued by another name, told by the digest.
    if (xtk_x509_cert_subject_digest(cert) != xtk_text_digest(cov.issuer))
        return false;
    // The answer is kept by certificate alone, so cov must be that certificate's own coverage. The
    // entry starts as false, and the early returns below leave that as the lasting answer.
    auto [known, fresh] = anchors_.try_emplace(cert, false);
    if (!fresh)
        return known->second;
    const std::optional<std::string> subject = xtk_x509_cert_subject_form(cert);
    // Equal digests do not prove equal names, so the full forms are compared as well.
    if (!subject || *subject != cov.issuer)
        return false;
    const Issuers &stored = store_issuers(s_)(*subject, std::nullopt);
    if (std::none_of(stored.begin(), stored.end(),
                     [&](const Issuer &i) { return same_cert(i.cert, cert); }))
        return false;
    // Alone with its name it can have no other issuer; else both key
    // identifiers tell where they are there, and the signature where not.
    const std::optional<std::string> key = xtk_x509_cert_subject_key_id(cert);
    known->second = stored.size() == 1 || (key && cov.key_id ? *key == *cov.key_id
                                                             : xtk_x509_cert_verify(cert, cert));
    return known->second;
}

// Sets either j.signer or j.unusable and leaves the other fields alone, which lets judged() use it
// for a complete CRL and for a delta alike.
void CoveringCrls::judge_signer(const crl_entry &crl, Judged &j) const
{
    const Scope &scope = facts_->scope(crl);
    const std::optional<std::string> key = xtk_x509_crl_authority_key_id(crl.crl);
    switch (facts_->verified(crl)) {
    case Verified::unknown:
        j.unusable = certlib_why::unverifiable;
        return;
    case Verified::no: {
        // All stored issuers of the name are passed here, without narrowing by key identifier, to
        // tell a signer that lacks the right to sign CRLs from a signature that fails.
        j.unusable = verifies_without_right(crl.crl, store_issuers(s_)(scope.issuer, std::nullopt))
                         ? certlib_why::no_crl_sign
                         : certlib_why::refuted;
        return;
    }
    case Verified::yes: break;
    }
    // Here the CRL's authority key identifier, where it has one, narrows the candidates.
    const Issuers &named = store_issuers(s_)(scope.issuer, key);
    std::vector<const xtk_x509_cert *> may;
    for (const Issuer &i : named)
        if (xtk_x509_cert_may_sign_crls(i.cert))
            may.push_back(i.cert);
    // Of one it is that one, as the facts found one that verifies.
    if (may.size() == 1)
        j.signer = may.front();
    // Signatures are checked only when several candidates remain; the loop ends at the first that
    // verifies.
    for (size_t k = 0; !j.signer && k < may.size(); k++)
        if (xtk_x509_crl_verify(crl.crl, may[k]))
            j.signer = may[k];
    // Also reached when no candidate may sign CRLs and the list is empty.
    if (!j.signer)
        j.unusable = certlib_why::refuted;
}

const crl_entry *CoveringCrls::attached(const xtk_x509_cert *cert)
{
    const crl_entry *best = nullptr;
    int best_reasons = -1;
    const Covered &covered = covering(cert);
    const std::optional<std::string> &key = covered.coverage.key_id;
    // In slot order, so that the first of equals stays.
    for (const Covering &c : covered.crls) {
        const certlib_why why = judged(*c.crl).unusable;
        // An unverifiable CRL still qualifies, since its issuer's certificate may be stored later;
        // other causes rule it out.
        if (!facts_->current(*c.crl) ||
            (why != certlib_why::none && why != certlib_why::unverifiable))
            continue;
        // A CRL of the key that signed the certificate before another key's.
        const std::string &answers_for = facts_->scope(*c.crl).key;
        // A key identifier missing on either side counts as a match, as nothing speaks against it.
        const bool same_key = !key || answers_for.empty() || answers_for == *key;
        // The bonus of 16 puts the key before the number of reasons: the same key with one reason
        // scores 17, another key with eight scores 8.
        const int reasons =
            std::popcount(static_cast<unsigned>(c.reasons)) + (same_key ? 16 : 0);
        if (reasons > best_reasons) {
            best = c.crl;
            best_reasons = reasons;
        }
    }
    return best;
}

const Judged &CoveringCrls::judged(const crl_entry &crl)
{
    auto [known, fresh] = judged_.try_emplace(&crl);
    Judged &j = known->second;
    if (!fresh)
        return j;
    j.expired = is_expired(crl.crl, s_.now);
    j.indirect = facts_->idp(crl).indirect;
    // A CRL that is ahead gets no signer, so signer_anchor stays false too.
    if (facts_->ahead(crl))
        j.unusable = certlib_why::ahead;
    else
        judge_signer(crl, j);
    // An earlier cause is not overwritten. The signer stays set even when a critical extension
    // makes the CRL unusable.
    if (j.unusable == certlib_why::none)
        if (std::optional<std::string> oid = xtk_x509_crl_unprocessed_critical(crl.crl)) {
            j.unusable = certlib_why::critical;
            j.oid = std::move(*oid);
        }
    j.signer_anchor = j.signer && anchor(j.signer, covering(j.signer).coverage);
    j.delta = facts_->current(crl) ? facts_->delta_of(crl) : nullptr;
    if (j.delta) {
        j.delta_used = facts_->verified(*j.delta) == Verified::yes &&
                       !xtk_x509_crl_unprocessed_critical(j.delta->crl);
        j.delta_expired = is_expired(j.delta->crl, s_.now);
        if (j.delta_used) {
            // Judged into a separate object, so that a delta without a usable signer is merely not
            // applied and does not make the complete CRL unusable.
            Judged of_delta;
            judge_signer(*j.delta, of_delta);
            j.delta_used = of_delta.unusable == certlib_why::none;
            j.delta_signer = of_delta.signer;
            j.delta_signer_anchor =
                j.delta_signer && anchor(j.delta_signer, covering(j.delta_signer).coverage);
        }
    }
    return j;
}


bool CoveringCrls::may_issue(const xtk_x509_cert *cert)
{
    auto [known, fresh] = may_issue_.try_emplace(cert, false);
    if (fresh)
        known->second = xtk_x509_cert_may_sign_certs(cert);
    return known->second;
}

} // namespace certlib
