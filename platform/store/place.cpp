// What a run that fetches CRLs compares with: the newest stored CRL
// published at a URL, what a new CRL would supersede, and the CRLs that
// answer for their scopes in the directory as it is now.
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/certlib.h"
#include "platform/store/context.h"
#include "platform/store/facts.h"
#include "platform/store/revocation_crls.h"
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

namespace certlib {

namespace {

int64_t this_update_of(const crl_entry &e)
{
    xtk_ber_time this_update{}, next_update{};
    xtk_x509_crl_get_update_times(e.crl, &this_update, &next_update);
    return xtk_ber_time_available(&this_update) ? this_update.seconds : 0;
}

// What one placement asks the rule with: the store's certificates, and the
// verdicts on the CRLs kept across the rule's several askings, so that
// each signature is checked once.
struct Asking {
    explicit Asking(Store &store) : s(store) {}
    Asking(const Asking &) = delete;
    Asking &operator=(const Asking &) = delete;

    Store &s;
    std::unordered_map<const crl_entry *, std::optional<Verified>> verdicts;
    VerdictSlot kept = [this](const crl_entry &e) {
        std::optional<Verified> *slot = store_verdicts(s)(e);
        return slot ? slot : &verdicts[&e];
    };
};

// Whether the rule of SUPERSEDED= calls crl superseded among the others as
// they would be with it stored.  first: of two CRLs that only the entries'
// order tells apart, the stored one is the newer.
bool superseded_among(Asking &s, int64_t now, const crl_entry &crl,
                      const std::vector<const crl_entry *> &others, bool first)
{
    std::vector<const crl_entry *> all;
    if (first)
        all.push_back(&crl);
    all.insert(all.end(), others.begin(), others.end());
    if (!first)
        all.push_back(&crl);
    const Facts facts(now, std::move(all), store_issuers(s.s), s.kept);
    return facts.superseded(crl);
}

// Whether the rule calls stored superseded beside the new CRL placed first
// among the others: so that of two it cannot tell apart the stored one is
// the newer.
bool superseded_among(Asking &s, int64_t now, const crl_entry &stored,
                      const std::vector<const crl_entry *> &others, const crl_entry &fresh)
{
    std::vector<const crl_entry *> all{&fresh};
    all.insert(all.end(), others.begin(), others.end());
    const Facts facts(now, std::move(all), store_issuers(s.s), s.kept);
    return facts.superseded(stored);
}

} // namespace

} // namespace certlib

certlib_placement certlib_place_crl(const crl_entry &crl, crl_entry *const *entries,
                                    size_t count)
{
    certlib_placement placement;
    certlib::Store &s = certlib::store();
    if (!s.open)
        return placement;
    // Only CRLs of its issuer can share its scope.
    const std::optional<std::string> issuer = xtk_x509_crl_issuer_form(crl.crl);
    std::vector<const crl_entry *> same;
    for (size_t i = 0; i < count; i++)
        if (xtk_x509_crl_issuer_form(entries[i]->crl) == issuer)
            same.push_back(entries[i]);
    std::vector<const crl_entry *> all = same;
    all.insert(all.begin(), &crl);
    certlib::Asking asking(s);
    const certlib::Facts with(s.now, all, certlib::store_issuers(s), asking.kept);
    const bool delta = with.scope(crl).delta;
    // What a delta CRL is usable by: the complete CRLs that count now.
    std::vector<const crl_entry *> bases;
    if (delta)
        for (const crl_entry *e : same)
            if (!with.scope(*e).delta && !with.ahead(*e))
                bases.push_back(e);
    auto with_bases = [&](const crl_entry *e) {
        std::vector<const crl_entry *> pair = bases;
        pair.erase(std::remove(pair.begin(), pair.end(), e), pair.end());
        pair.push_back(e);
        return pair;
    };
    int64_t now = s.now;
    std::vector<const crl_entry *> rivals = same;
    if (with.ahead(crl)) {
        // The rule sets aside what is ahead of now: one ahead of now is
        // judged among those ahead of now as of when they all are issued,
        // and supersedes nothing.
        rivals = bases;
        for (const crl_entry *e : same)
            if (with.ahead(*e)) {
                rivals.push_back(e);
                now = std::max(now, certlib::this_update_of(*e));
            }
        now = std::max(now, certlib::this_update_of(crl));
    }
    placement.up_to_date = certlib::superseded_among(asking, now, crl, rivals, true);
    if (placement.up_to_date) {
        // Older: one CRL of its scope pushes it out even where the entries'
        // order would favour it, not what its base's number takes in.
        const bool taken_in = certlib::superseded_among(asking, now, crl, bases, false);
        for (const crl_entry *e : rivals)
            if (!taken_in && with.scope(*e) == with.scope(crl))
                placement.older = placement.older ||
                                  certlib::superseded_among(asking, now, crl, with_bases(e), false);
        return placement;
    }
    if (with.ahead(crl))
        return placement;
    // It replaces each CRL of its scope, or a delta CRL of it, that the rule
    // calls superseded beside it alone (and what makes it usable), whatever
    // else the store holds; and each that the rule calls superseded with it
    // stored and not without, as a delta CRL it makes usable pushes out.
    const certlib::Facts without(s.now, same, certlib::store_issuers(s), asking.kept);
    const certlib::Scope deltas = certlib::of_kind(with.scope(crl), true);
    for (const crl_entry *e : same) {
        const certlib::Scope &other = with.scope(*e);
        if (other != with.scope(crl) && other != deltas)
            continue;
        if ((with.superseded(*e) && !without.superseded(*e)) ||
            certlib::superseded_among(asking, s.now, *e, with_bases(e), crl))
            placement.superseded.push_back(e);
    }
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

namespace certlib {

namespace {

// The complete CRLs among the entries that answer for their scopes and
// that a run could use (verified or not yet verifiable, without a critical
// extension left unprocessed), and the issuers of all complete CRLs.
struct CountingCrls {
    CrlsByIssuer counting;
    std::unordered_set<std::string> stored;
};

CountingCrls counting_crls(const Facts &facts, crl_entry *const *entries, size_t count)
{
    CountingCrls out;
    for (size_t i = 0; i < count; i++) {
        const crl_entry &e = *entries[i];
        const Scope &scope = facts.scope(e);
        if (scope.delta)
            continue;
        out.stored.insert(scope.issuer);
        if (facts.current(e) && facts.verified(e) != Verified::no &&
            !xtk_x509_crl_unprocessed_critical(e.crl))
            out.counting[scope.issuer].push_back(&e);
    }
    return out;
}

} // namespace

} // namespace certlib

std::vector<const xtk_x509_cert *> certlib_cas_without_crl(crl_entry *const *entries,
                                                           size_t count)
{
    certlib::Store &s = certlib::store();
    if (!s.open)
        return {};
    certlib::load_certs(s);
    const certlib::Facts facts(s.now, certlib::entries_of(entries, count),
                               certlib::store_issuers(s), certlib::store_verdicts(s));
    const certlib::CountingCrls crls = certlib::counting_crls(facts, entries, count);
    // By issuer form: whether a certificate it issued is covered by no CRL
    // that counts.  Coverage goes by name (and cRLIssuer), not by key: a
    // separate cRLSign certificate or another key of the CA may sign its
    // CRLs (RFC 5280, 5 and 6.3.3 (f)).  Certificates of one coverage key
    // are covered alike: looked up once.
    std::unordered_map<std::string, bool> uncovered;
    struct Known {
        xtk_cert_coverage coverage;
        bool uncovered = false;
    };
    std::unordered_map<xtk_cert_coverage_key, Known, xtk_cert_coverage_key_hash> by_key;
    std::vector<std::pair<const xtk_x509_cert *, std::string>> cas;
    std::unordered_set<std::string> named;
    for (const auto &c : s.certs) {
        const xtk_x509_cert *cert = c->cert.get();
        auto [known, fresh] = by_key.try_emplace(xtk_x509_cert_coverage_key(cert));
        Known &k = known->second;
        if (fresh) {
            k.coverage = xtk_x509_cert_coverage(cert);
            k.uncovered = certlib::covering_of(facts, crls.counting, k.coverage).empty();
        }
        std::string subject;
        if (k.coverage.ca) {
            subject = xtk_x509_cert_subject_form(cert).value_or("");
            // Each name once: its keys share its CRLs.
            if (named.insert(subject).second)
                cas.emplace_back(cert, subject);
        }
        if (!k.coverage.ca || subject != k.coverage.issuer) {
            bool &any = uncovered[k.coverage.issuer];
            any = any || k.uncovered;
        }
    }
    std::vector<const xtk_x509_cert *> wanting;
    for (const auto &[cert, subject] : cas) {
        const auto issued = uncovered.find(subject);
        const bool without = issued != uncovered.end()
                                 ? issued->second
                                 : crls.stored.count(subject) && !crls.counting.count(subject);
        if (without)
            wanting.push_back(cert);
    }
    return wanting;
}
