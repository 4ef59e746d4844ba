#include "platform/store/facts.h"

#include <algorithm>
#include <array>
#include <compare>
#include <memory>
#include <string_view>

#include "platform/x509/x509.hpp"

namespace certlib {

// An unset time (one that did not read) is older than every set one.
struct Time {
    bool set = false;
    int64_t seconds = 0;
};

// What the facts read of one CRL, once.
struct Facts::Read {
    const crl_entry *entry = nullptr;
    size_t position = 0;                  // in the facts' order of CRLs
    Time this_update;
    std::unique_ptr<xtk_integer> number;  // null without a CRL number
    std::unique_ptr<xtk_integer> base;    // a delta CRL's base, else null
    std::optional<std::string> key_id;    // of its authority key identifier
    xtk_crl_idp idp;
    bool ahead = false;                   // issued after now
    Scope scope;
};

struct Facts::Standing {
    std::unordered_set<const crl_entry *> superseded;
    std::unordered_set<const crl_entry *> current;
    // The delta of each current complete CRL.
    std::unordered_map<const crl_entry *, const crl_entry *> deltas;
};

namespace {

using Read = Facts::Read;

std::unique_ptr<xtk_integer> integer_of(
    int (*get)(xtk_x509_crl *, xtk_mprz *, int *), xtk_x509_crl *crl)
{
    auto value = std::make_unique<xtk_integer>();
    int critical = 0;
    if (get(crl, value->get(), &critical) != 0)
        return nullptr;
    return value;
}

// By this-update, then by position, so that no two reads tie.
bool later(const Read &a, const Read &b)
{
    if (a.this_update.set != b.this_update.set)
        return a.this_update.set;
    if (a.this_update.seconds != b.this_update.seconds)
        return a.this_update.seconds > b.this_update.seconds;
    return a.position > b.position;
}

// The one rule of "newer" up to the entries' order: positive when a is
// newer, negative when b is, 0 when it cannot tell them apart.
int order(const Read &a, const Read &b)
{
    if (a.number && b.number) {
        const std::strong_ordering by_number = *a.number <=> *b.number;
        if (by_number != 0)
            return by_number > 0 ? 1 : -1;
    }
    if (a.this_update.set != b.this_update.set)
        return a.this_update.set ? 1 : -1;
    if (a.this_update.seconds != b.this_update.seconds)
        return a.this_update.seconds > b.this_update.seconds ? 1 : -1;
    return 0;
}

// The one rule of "newer": supersession and attachment both go by it.
bool newer(const Read &a, const Read &b)
{
    int by_content = order(a, b);
    return by_content != 0 ? by_content > 0 : a.position > b.position;
}

// The first of the members by order that may count, or null.  Only as many
// signatures are verified as it takes to find it.
template <typename Order, typename Eligible>
const Read *first_eligible(std::vector<const Read *> members, Order order,
                           Eligible eligible)
{
    std::sort(members.begin(), members.end(),
              [&](const Read *a, const Read *b) { return order(*a, *b); });
    auto found = std::find_if(members.begin(), members.end(),
                              [&](const Read *r) { return eligible(*r); });
    return found == members.end() ? nullptr : *found;
}

// The CRLs of one scope.  newer orders the numbered CRLs among themselves
// and the unnumbered ones among themselves; between the two only the
// times count.  So the newest numbered, the newest unnumbered and the
// latest of all that may count are the only CRLs that can be newer than a
// member.  A CRL that its issuer's certificates refute counts for nothing:
// a forged "newer" CRL must not push out the genuine one.  Returns the
// member that stays current, or null.
template <typename Eligible>
const Read *mark_superseded(const std::vector<const Read *> &group,
                            Eligible eligible,
                            std::unordered_set<const crl_entry *> &out)
{
    std::vector<const Read *> numbered, unnumbered;
    for (const Read *r : group)
        (r->number ? numbered : unnumbered).push_back(r);
    const Read *candidates[] = {first_eligible(numbered, newer, eligible),
                                first_eligible(unnumbered, newer, eligible),
                                first_eligible(group, later, eligible)};
    for (const Read *r : group) {
        bool newer_exists = false;
        for (const Read *c : candidates)
            newer_exists = newer_exists || (c && c != r && newer(*c, *r));
        if (newer_exists)
            out.insert(r->entry);
    }
    // Any other member that may count has a candidate newer than itself.
    const Read *current = nullptr;
    for (const Read *c : candidates)
        if (c && !current && !out.count(c->entry))
            current = c;
    const Read *latest = candidates[2];
    if (latest && !current) {
        // Numbers and times disagree all the way round; the latest issued
        // stays, or a removal by this rule would leave the scope bare.
        out.erase(latest->entry);
        current = latest;
    }
    return current;
}

bool at_least(const std::unique_ptr<xtk_integer> &a, const std::unique_ptr<xtk_integer> &b)
{
    return a && b && (*a <=> *b) >= 0;
}

} // namespace

bool is_expired(xtk_x509_crl *crl, int64_t now)
{
    xtk_ber_time this_update{}, next_update{};
    xtk_x509_crl_get_update_times(crl, &this_update, &next_update);
    return xtk_ber_time_available(&next_update) && next_update.seconds < now;
}

Facts::Facts(int64_t now, std::vector<const crl_entry *> crls,
             IssuersOf issuers_of, VerdictSlot kept)
    : now_(now), crls_(std::move(crls)), issuers_of_(std::move(issuers_of)),
      kept_(std::move(kept))
{
}

void Facts::keep(const crl_entry &e, Verified v) const
{
    verified_[&e] = v;
    if (kept_)
        if (std::optional<Verified> *slot = kept_(e))
            *slot = v;
}

Facts::~Facts() = default;

const std::vector<Read> &Facts::reads() const
{
    if (reads_)
        return *reads_;
    auto reads = std::make_unique<std::vector<Read>>(crls_.size());
    for (size_t i = 0; i < crls_.size(); i++) {
        Read &r = (*reads)[i];
        xtk_x509_crl *crl = crls_[i]->crl;
        r.entry = crls_[i];
        r.position = i;
        xtk_ber_time this_update{}, next_update{};
        xtk_x509_crl_get_update_times(crl, &this_update, &next_update);
        if (xtk_ber_time_available(&this_update))
            r.this_update = Time{true, this_update.seconds};
        r.ahead = r.this_update.set && r.this_update.seconds > now_ + clock_skew;
        r.number = integer_of(xtk_x509_crl_get_crl_number, crl);
        if (xtk_x509_crl_is_delta(crl)) {
            r.base = integer_of(xtk_x509_crl_get_delta_crl_indicator, crl);
            r.scope.delta = true;
        }
        r.key_id = xtk_x509_crl_authority_key_id(crl);
        r.idp = xtk_x509_crl_idp(crl);
        r.scope.issuer = xtk_x509_crl_issuer_form(crl).value_or("");
        r.scope.idp = idp_text(r.idp);
        index_.emplace(crls_[i], i);
    }
    reads_ = std::move(reads);
    // The keys last: working one out may verify the CRL.
    for (Read &r : *reads_)
        r.scope.key = key_of(r);
    return *reads_;
}

const Read &Facts::read_of(const crl_entry &e) const
{
    reads();
    return (*reads_)[index_.at(&e)];
}

std::string Facts::key_of(const Read &r) const
{
    if (r.key_id)
        return *r.key_id;
    if (!issuers_of_)
        return {};
    const Issuers &issuers = issuers_of_(r.scope.issuer, std::nullopt);
    if (issuers.empty())
        return {};
    const bool one_key = std::all_of(issuers.begin(), issuers.end(), [&](const Issuer &i) {
        return i.key_id == issuers.front().key_id;
    });
    if (one_key)
        return issuers.front().key_id.value_or("");
    const Issuer *vouching = vouching_issuer(r.entry->crl, issuers);
    keep(*r.entry, vouching ? Verified::yes : Verified::no);
    return vouching ? vouching->key_id.value_or("") : "";
}

Verified Facts::verified(const crl_entry &e) const
{
    auto known = verified_.find(&e);
    if (known != verified_.end())
        return known->second;
    if (std::optional<Verified> *slot = kept_ ? kept_(e) : nullptr; slot && *slot) {
        verified_[&e] = **slot;
        return **slot;
    }
    const Read &r = read_of(e);
    known = verified_.find(&e);  // working out the key may have told
    if (known != verified_.end())
        return known->second;
    const Verified v = verify_crl(
        e.crl, issuers_of_ ? issuers_of_(r.scope.issuer, r.key_id) : no_issuers);
    keep(e, v);
    return v;
}

const Scope &Facts::scope(const crl_entry &e) const { return read_of(e).scope; }

const Facts::Standing &Facts::standing() const
{
    if (standing_)
        return *standing_;
    const std::vector<Read> &all = reads();
    // Those ahead of now are not grouped at all.
    auto counts = [this](const Read &r) { return verified(*r.entry) != Verified::no; };
    // By the reads' own scopes, which outlive the maps.
    struct ByScope {
        size_t operator()(const Scope *s) const { return ScopeHash()(*s); }
        bool operator()(const Scope *a, const Scope *b) const { return *a == *b; }
    };
    std::unordered_map<const Scope *, std::vector<const Read *>, ByScope, ByScope> groups;
    for (const Read &r : all)
        if (!r.ahead)
            groups[&r.scope].push_back(&r);
    auto result = std::make_unique<Standing>();
    std::unordered_map<const Scope *, const Read *, ByScope, ByScope> current_complete;
    for (const auto &[scope, members] : groups)
        if (!scope->delta)
            if (const Read *current = mark_superseded(members, counts, result->superseded)) {
                current_complete.emplace(scope, current);
                result->current.insert(current->entry);
            }
    for (const auto &[scope, members] : groups) {
        if (!scope->delta)
            continue;
        const Scope complete_scope = of_kind(*scope, false);
        // The highest number among the complete CRLs that count.
        const Read *base = nullptr;
        if (auto completes = groups.find(&complete_scope); completes != groups.end()) {
            std::vector<const Read *> numbered;
            for (const Read *r : completes->second)
                if (r->number)
                    numbered.push_back(r);
            base = first_eligible(numbered, newer, counts);
        }
        auto usable = [&](const Read &r) {
            return counts(r) && base && at_least(base->number, r.base);
        };
        const Read *current = mark_superseded(members, usable, result->superseded);
        auto complete = current_complete.find(&complete_scope);
        if (complete != current_complete.end())
            for (const Read *r : members)
                if (at_least(complete->second->number, r->number))
                    result->superseded.insert(r->entry);
        if (current && !result->superseded.count(current->entry) && usable(*current)) {
            result->current.insert(current->entry);
            if (complete != current_complete.end())
                result->deltas.emplace(complete->second->entry, current->entry);
        }
    }
    standing_ = std::move(result);
    return *standing_;
}

bool Facts::superseded(const crl_entry &e) const
{
    return standing().superseded.count(&e) != 0;
}

bool Facts::current(const crl_entry &e) const
{
    return standing().current.count(&e) != 0;
}

const crl_entry *Facts::delta_of(const crl_entry &complete) const
{
    const Standing &s = standing();
    auto found = s.deltas.find(&complete);
    return found == s.deltas.end() ? nullptr : found->second;
}

std::vector<const crl_entry *> Facts::current_crls() const
{
    const Standing &s = standing();
    std::vector<const crl_entry *> out;
    for (const crl_entry *e : crls_)
        if (s.current.count(e))
            out.push_back(e);
    return out;
}

int Facts::compare(const crl_entry &a, const crl_entry &b) const
{
    return order(read_of(a), read_of(b));
}

bool Facts::ahead(const crl_entry &e) const { return read_of(e).ahead; }

bool Facts::counts(const crl_entry &e) const
{
    return !ahead(e) && verified(e) != Verified::no;
}

const xtk_crl_idp &Facts::idp(const crl_entry &e) const { return read_of(e).idp; }

} // namespace certlib
