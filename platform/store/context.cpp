/*
 * Supplies the revocation engine with what it judges by: the stored CRLs, a lookup of possible
 * issuers, a slot for each CRL's verdict, and the Facts built from these. The lookups are closures
 * that hold the Store by reference and fill caches inside it on first use, so the Store must
 * outlive them. The public calls at the end either ask the issuer lookup directly or read a
 * selection's Facts through its Judge.
 */
#include "platform/store/context.h"

#include <algorithm>
#include <string>


namespace certlib {

namespace {

// The pointers lead into the store's own records and last only as long as those do.
std::vector<const crl_entry *> stored_entries(Store &s)
{
    load_crls(s);
    std::vector<const crl_entry *> crls;
    crls.reserve(s.crls.size());
    for (const auto &c : s.crls)
        crls.push_back(&c->entry);
    return crls;
}

} // namespace

namespace {

const Issuers &issuers_named(Store &s, const std::string &issuer)
{
    auto known = s.issuers.find(issuer);
    if (known != s.issuers.end())
        return known->second;
    // The subject index is built once, at the first name not yet cached; this is also what loads
    // the certificates.
    if (!s.subjects) {
        load_certs(s);
        s.subjects.emplace();
        s.subjects->reserve(s.certs.size());
        for (const auto &c : s.certs)
            s.subjects->emplace_back(xtk_x509_cert_subject_digest(c->cert.get()),
                                     c->cert.get());
        // Stable, so that certificates with equal digests stay in store order, and so do the
        // issuers found.
        std::stable_sort(s.subjects->begin(), s.subjects->end(),
                         [](const auto &a, const auto &b) { return a.first < b.first; });
    }
    // Digests of other forms may be equal; the forms decide.  Most CRLs of
    // a store without their issuers' certificates find none, and keep no
    // record of it.
    Issuers found;
    // The comparison looks at digests alone, so the null certificate in the probe is never
    // touched.
    const auto [from, to] = std::equal_range(
        s.subjects->begin(), s.subjects->end(),
        std::pair<size_t, const xtk_x509_cert *>(xtk_text_digest(issuer), nullptr),
        [](const auto &a, const auto &b) { return a.first < b.first; });
    if (from == to)
        return no_issuers;
    for (auto i = from; i != to; ++i)
        if (xtk_x509_cert_subject_form(i->second) == issuer)
            found.push_back(Issuer{i->second, xtk_x509_cert_subject_key_id(i->second)});
    // When a digest matched but no form did, the empty list is cached too.
    return s.issuers.emplace(issuer, std::move(found)).first->second;
}

} // namespace

IssuersOf store_issuers(Store &s)
{
    return [&s](const std::string &issuer,
                const std::optional<std::string> &key_id) -> const Issuers & {
        const Issuers &named = issuers_named(s, issuer);
        if (!key_id)
            return named;
        // A certificate without a key identifier stays a candidate: for key K, issuers with K, L
        // and none leave K and none.
        auto [known, fresh] = s.keyed_issuers.try_emplace({issuer, *key_id});
        if (fresh)
            for (const Issuer &i : named)
                if (!i.key_id || *i.key_id == *key_id)
                    known->second.push_back(i);
        return known->second;
    };
}

VerdictSlot store_verdicts(Store &s)
{
    return [&s](const crl_entry &e) -> std::optional<Verified> * {
        // Filled in one go from the CRLs loaded by then. Slots go by the record's address, so an
        // entry that is not the store's own gets null, even if its CRL is equal.
        if (s.verdicts.empty())
            for (const auto &c : s.crls)
                s.verdicts.emplace(&c->entry, std::nullopt);
        auto slot = s.verdicts.find(&e);
        return slot == s.verdicts.end() ? nullptr : &slot->second;
    };
}

std::shared_ptr<const Facts> store_facts(Store &s)
{
    if (!s.facts)
        s.facts = std::make_shared<const Facts>(s.now, stored_entries(s),
                                                store_issuers(s), store_verdicts(s));
    return s.facts;
}

// Built anew at each call and not kept in s.facts, since the other CRLs are the caller's; the
// issuer and verdict caches are still shared.
std::shared_ptr<const Facts> facts_with(Store &s,
                                        const std::vector<const crl_entry *> &others)
{
    std::vector<const crl_entry *> crls = stored_entries(s);
    crls.insert(crls.end(), others.begin(), others.end());
    return std::make_shared<const Facts>(s.now, std::move(crls), store_issuers(s),
                                         store_verdicts(s));
}


const std::shared_ptr<const Facts> &Judge::facts()
{
    if (!made)
        made = make();
    return made;
}

} // namespace certlib

int certlib_verify_crl(xtk_x509_crl *crl)
{
    certlib::Store &s = certlib::store();
    const std::optional<std::string> issuer = xtk_x509_crl_issuer_form(crl);
    if (!s.open || !issuer)
        return CERTLIB_UNVERIFIED;
    // The list returned lives outside the temporary closure, so the reference stays good during
    // the check.
    return certlib::verified_code(certlib::verify_crl(
        crl, certlib::store_issuers(s)(*issuer, xtk_x509_crl_authority_key_id(crl))));
}

// Tells only that a certificate fits by name and key identifier; no signature is checked.
bool certlib_crl_issuer_stored(xtk_x509_crl *crl)
{
    certlib::Store &s = certlib::store();
    const std::optional<std::string> issuer = xtk_x509_crl_issuer_form(crl);
    return s.open && issuer &&
           !certlib::store_issuers(s)(*issuer, xtk_x509_crl_authority_key_id(crl)).empty();
}

certlib_selection::certlib_selection(std::shared_ptr<certlib::Judge> judge)
    : judge_(std::move(judge))
{
}

certlib_standing certlib_selection::standing(const crl_entry &crl) const
{
    // The first call may build the Facts here; the Judge keeps them, so the reference holds.
    const certlib::Facts &facts = *judge_->facts();
    const certlib::Scope &scope = facts.scope(crl);
    certlib_standing out;
    out.scope = {scope.issuer, scope.key, scope.idp, scope.delta};
    out.verified = certlib::verified_code(facts.verified(crl));
    out.superseded = facts.superseded(crl);
    out.expired = certlib::is_expired(crl.crl, facts.now());
    out.current = facts.current(crl);
    return out;
}
