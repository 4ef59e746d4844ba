// What a run that fetches CRLs compares with: the newest stored CRL
// published at a URL, what a new CRL would supersede, and the CRLs that
// answer for their scopes in the directory as it is now.
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/certlib.h"
#include "platform/store/context.h"
#include "platform/store/facts.h"
#include "platform/store/scope.h"
#include "platform/store/store_state.h"

namespace certlib {

namespace {

std::vector<const crl_entry *> entries_of(crl_entry *const *crls, size_t count)
{
    return {crls, crls + count};
}

} // namespace

// The stored CRLs that count, of each kind (complete, delta), by the URIs
// of their issuing distribution points, and those that name no point by
// their issuer's name form: a certificate's distribution point can be
// answered by no other.  Each list in the store's order.
struct PublishedAt {
    std::shared_ptr<const Facts> facts;
    std::unordered_map<std::string, std::vector<const crl_entry *>> at_uri[2];
    std::unordered_map<std::string, std::vector<const crl_entry *>> of_issuer[2];
};

namespace {

std::shared_ptr<const PublishedAt> published_at(Store &s)
{
    std::shared_ptr<const Facts> facts = store_facts(s);
    if (s.published && s.published->facts == facts)
        return s.published;
    auto index = std::make_shared<PublishedAt>();
    index->facts = facts;
    for (const auto &c : s.crls) {
        const crl_entry &e = c->entry;
        if (!facts->counts(e))
            continue;
        const int kind = xtk_x509_crl_is_delta(e.crl) ? 1 : 0;
        const xtk_crl_idp &idp = facts->idp(e);
        if (idp.names_points) {
            for (const std::string &uri : idp.uris) {
                std::vector<const crl_entry *> &at = index->at_uri[kind][uri];
                if (at.empty() || at.back() != &e)
                    at.push_back(&e);
            }
        } else {
            index->of_issuer[kind][facts->scope(e).issuer].push_back(&e);
        }
    }
    s.published = index;
    return index;
}

} // namespace

} // namespace certlib

const crl_entry *certlib_newest_crl_at(std::string_view url,
                                       const xtk_x509_cert *named_by, bool delta)
{
    certlib::Store &s = certlib::store();
    if (!s.open)
        return nullptr;
    const std::shared_ptr<const certlib::PublishedAt> index = certlib::published_at(s);
    const certlib::Facts &facts = *index->facts;
    const int kind = delta ? 1 : 0;
    const crl_entry *newest = nullptr;
    auto keep_newer = [&](const crl_entry &e) {
        // In the entries' order: of two the rule cannot tell apart the
        // later counts, as it does for SUPERSEDED=.
        if (!newest || facts.compare(e, *newest) >= 0)
            newest = &e;
    };
    if (auto at = index->at_uri[kind].find(std::string(url)); at != index->at_uri[kind].end())
        for (const crl_entry *e : at->second)
            keep_newer(*e);
    if (newest || !named_by)
        return newest;
    const xtk_cert_coverage coverage = xtk_x509_cert_coverage(named_by);
    if (auto of = index->of_issuer[kind].find(coverage.issuer);
        of != index->of_issuer[kind].end())
        for (const crl_entry *e : of->second) {
            const certlib::Scope &scope = facts.scope(*e);
            if (certlib::covers(scope.issuer, scope.key, facts.idp(*e), coverage))
                keep_newer(*e);
        }
    return newest;
}

certlib_placement certlib_place_crl(const crl_entry &crl, crl_entry *const *entries,
                                    size_t count)
{
    certlib_placement placement;
    certlib::Store &s = certlib::store();
    if (!s.open)
        return placement;
    // Only CRLs of its issuer can share its scope, and only their
    // signatures need be looked at.  The new CRL comes last: of equals, it
    // would be the newer.
    const std::optional<std::string> issuer = xtk_x509_crl_issuer_form(crl.crl);
    std::vector<crl_entry *> same;
    for (size_t i = 0; i < count; i++)
        if (xtk_x509_crl_issuer_form(entries[i]->crl) == issuer)
            same.push_back(entries[i]);
    entries = same.data();
    count = same.size();
    std::vector<const crl_entry *> all = certlib::entries_of(entries, count);
    all.push_back(&crl);
    const certlib::Facts facts(s.now, all, certlib::store_issuers(s),
                               certlib::store_verdicts(s));
    // What is ahead of now supersedes nothing and is superseded by nothing.
    const certlib::Scope &scope = facts.scope(crl);
    const certlib::Scope deltas = certlib::of_kind(scope, true);
    const bool ahead = facts.ahead(crl);
    // A delta CRL without its base supersedes nothing, and what does not
    // count makes nothing up to date.
    auto competes = [&](const crl_entry &e) {
        return facts.counts(e) && (!scope.delta || facts.usable(e));
    };
    const bool supersedes = !ahead && (!scope.delta || facts.usable(crl));
    placement.up_to_date = facts.superseded(crl);
    for (size_t i = 0; i < count; i++) {
        const crl_entry &e = *entries[i];
        const certlib::Scope &other = facts.scope(e);
        if (other == scope) {
            const int by_rule = facts.compare(crl, e);
            // One ahead of now competes only with those ahead of now.
            const bool refuted = facts.verified(e) == certlib::Verified::no;
            if (by_rule <= 0 && (ahead ? facts.ahead(e) && !refuted : competes(e))) {
                placement.up_to_date = true;
                placement.older = placement.older || by_rule < 0;
            }
            if (by_rule > 0 && supersedes && !facts.ahead(e))
                placement.superseded.push_back(&e);
        } else if (!scope.delta && other == deltas && !ahead && !facts.ahead(e) &&
                   facts.number_at_least(crl, e)) {
            // A complete CRL takes in the deltas of its scope up to its
            // number.
            placement.superseded.push_back(&e);
        }
    }
    if (placement.up_to_date)
        placement.superseded.clear();
    return placement;
}

std::vector<const crl_entry *> certlib_current_crls(crl_entry *const *entries,
                                                    size_t count)
{
    certlib::Store &s = certlib::store();
    if (!s.open)
        return {};
    const certlib::Facts facts(s.now, certlib::entries_of(entries, count),
                               certlib::store_issuers(s), certlib::store_verdicts(s));
    return facts.current_crls();
}

std::vector<const xtk_x509_cert *> certlib_cas_without_crl(crl_entry *const *entries,
                                                           size_t count)
{
    certlib::Store &s = certlib::store();
    if (!s.open)
        return {};
    certlib::load_certs(s);
    // What the CAs answer for, by issuer form: the key identifiers named
    // (none for a certificate or CRL that names no key).
    using Keys = std::vector<std::optional<std::string>>;
    std::unordered_map<std::string, Keys> issued, current;
    // Certificates of one issuer and key issue alike: decoded once.
    std::unordered_map<xtk_cert_coverage_key, xtk_cert_coverage, xtk_cert_coverage_key_hash>
        coverages;
    std::vector<std::pair<const xtk_x509_cert *, std::string>> cas;
    for (const auto &c : s.certs) {
        const xtk_x509_cert *cert = c->cert.get();
        auto [known, fresh] = coverages.try_emplace(xtk_x509_cert_coverage_key(cert));
        if (fresh)
            known->second = xtk_x509_cert_coverage(cert);
        const xtk_cert_coverage &coverage = known->second;
        std::string subject;
        if (coverage.ca) {
            subject = xtk_x509_cert_subject_form(cert).value_or("");
            cas.emplace_back(cert, subject);
        }
        if (!coverage.ca || subject != coverage.issuer)
            issued[coverage.issuer].push_back(coverage.key_id);
    }
    if (cas.empty())
        return {};
    const certlib::Facts facts(s.now, certlib::entries_of(entries, count),
                               certlib::store_issuers(s));
    for (size_t i = 0; i < count; i++) {
        const crl_entry &e = *entries[i];
        const certlib::Scope &scope = facts.scope(e);
        if (scope.delta)
            continue;
        // The key it answers for: its authority key identifier, or the key
        // that verifies it.
        const std::optional<std::string> key =
            scope.key.empty() ? std::nullopt : std::optional<std::string>(scope.key);
        issued[scope.issuer].push_back(key);
        if (facts.current(e))
            current[scope.issuer].push_back(key);
    }
    // No key named on either side matches any key.
    auto any_of_key = [](const Keys *keys, const std::optional<std::string> &key) {
        return keys && std::any_of(keys->begin(), keys->end(), [&](const auto &k) {
                   return !k || !key || *k == *key;
               });
    };
    auto keys_of = [](std::unordered_map<std::string, Keys> &map, const std::string &issuer) {
        auto found = map.find(issuer);
        return found == map.end() ? nullptr : &found->second;
    };
    std::vector<const xtk_x509_cert *> wanting;
    for (const auto &[cert, subject] : cas) {
        const std::optional<std::string> key = xtk_x509_cert_subject_key_id(cert);
        if (any_of_key(keys_of(issued, subject), key) &&
            !any_of_key(keys_of(current, subject), key))
            wanting.push_back(cert);
    }
    return wanting;
}
