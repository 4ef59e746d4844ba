// The revocation engine: whether certificates are revoked (RFC 5280,
// 6.3.3), from every usable CRL that covers each certificate of the path.
#include <algorithm>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/certlib.h"
#include "platform/store/context.h"
#include "platform/store/crl_walk.h"
#include "platform/store/facts.h"
#include "platform/store/revocation_crls.h"
#include "platform/store/scope.h"
#include "platform/store/scope_verdict.h"
#include "platform/store/store_state.h"

namespace certlib {

namespace {

constexpr size_t no_node = static_cast<size_t>(-1);

std::string serial_of(const xtk_x509_cert *cert)
{
    xtk_integer serial;
    xtk_x509_cert_get_serial_number(cert, serial.get());
    return std::string(xtk_mprz_hex_text(serial.get()).view());
}

// What the engine keeps of a node besides what it hands out.
struct Work {
    std::string issuer;                 // name form, for indirect CRLs
    std::vector<size_t> signers;        // per consulted CRL: its signer's
                                        // node where the path does not
                                        // hold it, else no_node; then the
                                        // same for each one's delta CRL;
                                        // empty where there is none
    enum class State { open, working, done } state = State::open;
    // Certificates of its issuer are stored, but none may issue any.
    bool issuer_not_ca = false;
};

class Engine {
public:
    explicit Engine(Store &s) : crls_(s), issuers_(store_issuers(s)) {}
    certlib_status_graph run(const xtk_x509_cert *const *certs, size_t count);

private:
    size_t node_of(const xtk_x509_cert *cert);
    void build(size_t i);
    std::vector<const xtk_x509_cert *> issuers_of(const xtk_x509_cert *cert,
                                                  const xtk_cert_coverage &cov, bool &not_ca);
    void ask(const crl_entry *crl, bool indirect, size_t i);
    Reading reading(const crl_entry *crl, bool indirect, size_t i);
    void resolve(size_t start);
    void finish(size_t i);
    certlib_verdict own_verdict(size_t i);
    certlib_why signer_standing(size_t i, size_t signer) const;
    // The node of the signer of node i's k-th consulted CRL, or of its
    // delta CRL, or no_node.
    size_t signer_of(size_t i, size_t k, bool delta = false) const;

    CoveringCrls crls_;
    IssuersOf issuers_;
    certlib_status_graph g_;
    std::vector<Work> work_;
    std::unordered_map<const xtk_x509_cert *, size_t> index_;
    std::unordered_map<const crl_entry *, Wanted> wanted_;
};

size_t Engine::node_of(const xtk_x509_cert *cert)
{
    auto [known, added] = index_.try_emplace(cert, g_.nodes.size());
    if (added) {
        g_.nodes.emplace_back();
        g_.nodes.back().cert = cert;
        work_.emplace_back();
    }
    return known->second;
}

// The store's certificates of its issuer that may have issued it: subject
// name equal to its issuer name and, where both carry one, subject key
// identifier equal to its authority key identifier; of several with other
// keys, those whose key verifies its signature.  A self-issued
// certificate (a key rollover) has its issuer under another key.
std::vector<const xtk_x509_cert *> Engine::issuers_of(const xtk_x509_cert *cert,
                                                      const xtk_cert_coverage &cov,
                                                      bool &not_ca)
{
    std::vector<const xtk_x509_cert *> out;
    not_ca = false;
    const Issuers &named = issuers_(cov.issuer, cov.key_id);
    const bool one_key = std::all_of(named.begin(), named.end(), [&](const Issuer &i) {
        return i.key_id == named.front().key_id;
    });
    for (const Issuer &i : named) {
        if (same_cert(i.cert, cert) || !(one_key || xtk_x509_cert_verify(cert, i.cert)))
            continue;
        if (crls_.may_issue(i.cert))
            out.push_back(i.cert);
        else
            not_ca = true;
    }
    not_ca = not_ca && out.empty();
    return out;
}

void Engine::ask(const crl_entry *crl, bool indirect, size_t i)
{
    wanted_[crl].serials.try_emplace(walk_key(indirect, work_[i].issuer, g_.nodes[i].serial));
}

void Engine::build(size_t i)
{
    const xtk_x509_cert *cert = g_.nodes[i].cert;
    const CoveringCrls::Covered &covered = crls_.covering(cert);
    g_.nodes[i].ca = covered.coverage.ca;
    g_.nodes[i].serial = serial_of(cert);
    if (crls_.anchor(cert, covered.coverage)) {
        g_.nodes[i].anchor = true;
        return;
    }
    std::vector<size_t> issuers;
    for (const xtk_x509_cert *issuer :
         issuers_of(cert, covered.coverage, work_[i].issuer_not_ca))
        issuers.push_back(node_of(issuer));
    std::vector<certlib_consulted> consulted;
    std::vector<size_t> signers, delta_signers;
    auto node_for = [&](const xtk_x509_cert *signer, bool anchor) {
        if (!signer || anchor)
            return no_node;
        const bool on_path = std::any_of(issuers.begin(), issuers.end(), [&](size_t k) {
            return same_cert(g_.nodes[k].cert, signer);
        });
        // The path answers for a signer on it (RFC 5280, 6.3.3 (f)).
        return on_path ? no_node : node_of(signer);
    };
    for (const Covering &c : covered.crls) {
        const Judged &j = crls_.judged(*c.crl);
        consulted.push_back({c.crl, j.delta, j.delta_used, c.reasons, j.signer, j.unusable,
                             j.oid});
        signers.push_back(node_for(j.signer, j.signer_anchor));
        delta_signers.push_back(
            j.delta_used ? node_for(j.delta_signer, j.delta_signer_anchor) : no_node);
    }
    signers.insert(signers.end(), delta_signers.begin(), delta_signers.end());
    if (std::any_of(covered.crls.begin(), covered.crls.end(),
                    [&](const auto &c) { return crls_.judged(*c.crl).indirect; }))
        work_[i].issuer = covered.coverage.issuer;
    for (const certlib_consulted &c : consulted) {
        if (c.unusable != certlib_why::none)
            continue;
        const bool indirect = crls_.judged(*c.crl).indirect;
        ask(c.crl, indirect, i);
        if (c.delta_used)
            ask(c.delta, indirect, i);
    }
    if (std::all_of(signers.begin(), signers.end(), [](size_t k) { return k == no_node; }))
        signers.clear();
    certlib_status_node &n = g_.nodes[i];
    n.issuers = std::move(issuers);
    n.consulted = std::move(consulted);
    work_[i].signers = std::move(signers);
}

Reading Engine::reading(const crl_entry *crl, bool indirect, size_t i)
{
    Reading r;
    auto asked = wanted_.find(crl);
    if (asked == wanted_.end())
        return r;
    const std::string &serial = g_.nodes[i].serial;
    std::string indirect_key;
    if (indirect)
        indirect_key = walk_key(true, work_[i].issuer, serial);
    auto found = asked->second.serials.find(indirect ? std::string_view(indirect_key)
                                                     : std::string_view(serial));
    if (found != asked->second.serials.end())
        r = found->second;
    r.broken = asked->second.broken && !r.listed;
    return r;
}

size_t Engine::signer_of(size_t i, size_t k, bool delta) const
{
    const std::vector<size_t> &signers = work_[i].signers;
    return signers.empty() ? no_node : signers[delta ? signers.size() / 2 + k : k];
}

certlib_why Engine::signer_standing(size_t i, size_t signer) const
{
    // A CRL issuer's own certificate may be covered by a CRL it signs.
    if (signer == no_node || signer == i)
        return certlib_why::none;
    // A signer whose answer waits on this one stands in a circle.
    if (work_[signer].state != Work::State::done)
        return certlib_why::signer_unknown;
    switch (g_.nodes[signer].result.kind) {
    case certlib_answer::good: return certlib_why::none;
    case certlib_answer::revoked: return certlib_why::signer_revoked;
    case certlib_answer::unknown: break;
    }
    return certlib_why::signer_unknown;
}

// Every usable CRL counts: revoked when one lists the serial, good when
// together they speak for every reason, else unknown with why (RFC 5280,
// 6.3.3 (i) to (k)).
certlib_verdict Engine::own_verdict(size_t i)
{
    certlib_status_node &n = g_.nodes[i];
    certlib_verdict revoked, unknown, good;
    revoked.kind = certlib_answer::unknown;
    unknown.crl = nullptr;
    bool have_unknown = false;
    int covered = 0;
    auto note = [&](certlib_verdict v) {
        if (!have_unknown)
            unknown = std::move(v);
        have_unknown = true;
    };
    for (size_t k = 0; k < n.consulted.size(); k++) {
        certlib_consulted &c = n.consulted[k];
        if (c.unusable == certlib_why::none)
            c.unusable = signer_standing(i, signer_of(i, k));
        const Wanted &w = wanted_[c.crl];
        if (c.unusable == certlib_why::none && w.entry_critical) {
            c.unusable = certlib_why::entry_critical;
            c.oid = *w.entry_critical;
        }
        if (c.unusable != certlib_why::none) {
            note({certlib_answer::unknown, c.unusable, {}, c.crl, c.oid, 0,
                  signer_of(i, k)});
            continue;
        }
        // A delta with an entry extension it cannot process is left out.
        if (c.delta_used && wanted_[c.delta].entry_critical)
            c.delta_used = false;
        // So is one whose signer is revoked or unknown, as its complete
        // CRL would be.
        if (c.delta_used && signer_standing(i, signer_of(i, k, true)) != certlib_why::none)
            c.delta_used = false;
        const Judged &j = crls_.judged(*c.crl);
        const ScopeUse use{j.expired, c.delta_used, c.delta_used && j.delta_expired};
        const ScopeAnswer a = scope_verdict(use, reading(c.crl, j.indirect, i),
                                            c.delta_used ? reading(c.delta, j.indirect, i)
                                                         : Reading());
        const crl_entry *by = a.by_delta ? c.delta : c.crl;
        if (a.kind == certlib_answer::revoked) {
            if (revoked.kind != certlib_answer::revoked ||
                listing_weight(a.entry) > listing_weight(revoked.entry))
                revoked = {certlib_answer::revoked, certlib_why::none, a.entry, by, {}, 0, 0};
        } else if (a.kind == certlib_answer::unknown) {
            note({certlib_answer::unknown, a.why, {}, by, {}, 0, 0});
        } else {
            covered |= c.reasons;
            if (!good.crl)
                good.crl = c.crl;
        }
    }
    if (revoked.kind == certlib_answer::revoked)
        return revoked;
    if ((covered & all_reasons) == all_reasons) {
        good.kind = certlib_answer::good;
        good.why = certlib_why::none;
        return good;
    }
    if (have_unknown)
        return unknown;
    if (n.consulted.empty())
        return {};
    return {certlib_answer::unknown, certlib_why::reasons, {}, good.crl, {},
            all_reasons & ~covered, 0};
}

// Depth first without recursion: a chain may be as long as the store.  A
// node waits for its issuers and for the signers of its CRLs.
void Engine::resolve(size_t start)
{
    if (work_[start].state != Work::State::open)
        return;
    std::vector<std::pair<size_t, size_t>> stack{{start, 0}};
    work_[start].state = Work::State::working;
    while (!stack.empty()) {
        const size_t i = stack.back().first;
        size_t &next = stack.back().second;
        const std::vector<size_t> &issuers = g_.nodes[i].issuers;
        const std::vector<size_t> &signers = work_[i].signers;
        if (next < issuers.size() + signers.size()) {
            const size_t j = next < issuers.size() ? issuers[next] : signers[next - issuers.size()];
            next++;
            if (j != no_node && work_[j].state == Work::State::open) {
                work_[j].state = Work::State::working;
                stack.emplace_back(j, 0);
            }
            continue;
        }
        finish(i);
        stack.pop_back();
    }
}

// Its own revocation, then its issuer's, then its own unknown answer,
// then its issuer's.  Of several certificates of its issuer the best
// answer counts, as a verifier may go through any of them; one whose
// answer waits on this one (a circle) ends the chain there.
void Engine::finish(size_t i)
{
    certlib_status_node &n = g_.nodes[i];
    n.decided_by = i;
    if (n.anchor) {
        n.own.kind = n.result.kind = certlib_answer::good;
        n.own.why = n.result.why = certlib_why::none;
        work_[i].state = Work::State::done;
        return;
    }
    n.own = own_verdict(i);
    // RFC 5280, 6.1.4 (k): a certificate that may not issue certificates
    // is no link of a path.
    if (work_[i].issuer_not_ca && n.own.kind == certlib_answer::good)
        n.own = {certlib_answer::unknown, certlib_why::not_a_ca, {}, nullptr, {}, 0, 0};
    const certlib_status_node *best = nullptr;
    auto rank = [](certlib_answer a) {
        return a == certlib_answer::good ? 2 : a == certlib_answer::unknown ? 1 : 0;
    };
    for (size_t j : n.issuers)
        if (work_[j].state == Work::State::done &&
            (!best || rank(g_.nodes[j].result.kind) > rank(best->result.kind)))
            best = &g_.nodes[j];
    n.result = n.own;
    for (certlib_answer kind : {certlib_answer::revoked, certlib_answer::unknown}) {
        if (n.own.kind == kind)
            break;
        if (best && best->result.kind == kind) {
            n.result = best->result;
            n.decided_by = best->decided_by;
            break;
        }
    }
    work_[i].state = Work::State::done;
}

certlib_status_graph Engine::run(const xtk_x509_cert *const *certs, size_t count)
{
    // Most stores have few CAs beside many leaves.
    g_.nodes.reserve(count + count / 8 + 16);
    work_.reserve(g_.nodes.capacity());
    index_.reserve(g_.nodes.capacity());
    for (size_t i = 0; i < count; i++)
        g_.asked.push_back(node_of(certs[i]));
    // Nodes are added behind while the earlier ones are built.
    for (size_t i = 0; i < g_.nodes.size(); i++)
        build(i);
    for (auto &[crl, wanted] : wanted_)
        walk(*crl, wanted);
    for (size_t i = 0; i < g_.nodes.size(); i++)
        resolve(i);
    return std::move(g_);
}

} // namespace

} // namespace certlib

certlib_status_graph certlib_revocation_status(const xtk_x509_cert *const *certs,
                                               size_t count)
{
    certlib::Store &s = certlib::store();
    if (!s.open) {
        certlib_status_graph empty;
        for (size_t i = 0; i < count; i++) {
            empty.asked.push_back(i);
            empty.nodes.emplace_back();
            empty.nodes.back().cert = certs[i];
            empty.nodes.back().decided_by = i;
        }
        return empty;
    }
    return certlib::Engine(s).run(certs, count);
}

std::vector<const xtk_x509_cert *> certlib_crl_signers(const crl_entry *const *crls,
                                                       size_t count)
{
    std::vector<const xtk_x509_cert *> out(count, nullptr);
    certlib::Store &s = certlib::store();
    if (!s.open)
        return out;
    certlib::CoveringCrls judge(s);
    for (size_t i = 0; i < count; i++)
        out[i] = judge.judged(*crls[i]).signer;
    return out;
}
