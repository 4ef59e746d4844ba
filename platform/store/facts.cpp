#include "platform/store/facts.h"

#include <algorithm>
#include <array>
#include <compare>
#include <memory>
#include <string_view>

#include "platform/xtk.hpp"

namespace certlib {

namespace {

// An unset time (one that did not read) is older than every set one.
struct Time {
    bool set = false;
    int64_t seconds = 0;
};

struct Issue {
    const crl_entry *entry;
    size_t position;                  // in the facts' order of CRLs
    Time this_update;
    std::unique_ptr<xtk_integer> number;  // null without a CRL number
};

Issue issue_of(const crl_entry *e, size_t position)
{
    Issue issue{e, position, {}, nullptr};
    xtk_ber_time this_update{}, next_update{};
    xtk_x509_crl_get_update_times(e->crl, &this_update, &next_update);
    if (xtk_ber_time_available(&this_update))
        issue.this_update = Time{true, this_update.seconds};
    auto number = std::make_unique<xtk_integer>();
    int critical = 0;
    if (xtk_x509_crl_get_crl_number(e->crl, number->get(), &critical) == 0)
        issue.number = std::move(number);
    return issue;
}

// By this-update, then by position, so that no two issues tie.
bool later(const Issue &a, const Issue &b)
{
    if (a.this_update.set != b.this_update.set)
        return a.this_update.set;
    if (a.this_update.seconds != b.this_update.seconds)
        return a.this_update.seconds > b.this_update.seconds;
    return a.position > b.position;
}

// The one rule of "newer" up to the entries' order: positive when a is
// newer, negative when b is, 0 when it cannot tell them apart.
int order(const Issue &a, const Issue &b)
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
bool newer(const Issue &a, const Issue &b)
{
    int by_content = order(a, b);
    return by_content != 0 ? by_content > 0 : a.position > b.position;
}

// The first of the members by order that may count, or null.  Only as many
// signatures are verified as it takes to find it.
template <typename Order, typename Eligible>
const Issue *first_eligible(std::vector<const Issue *> members, Order order,
                            Eligible eligible)
{
    std::sort(members.begin(), members.end(),
              [&](const Issue *a, const Issue *b) { return order(*a, *b); });
    auto found = std::find_if(members.begin(), members.end(),
                              [&](const Issue *i) { return eligible(*i); });
    return found == members.end() ? nullptr : *found;
}

// The CRLs of one issuer and kind.  newer orders the numbered CRLs among
// themselves and the unnumbered ones among themselves; between the two
// only the times count.  So the newest numbered, the newest unnumbered and
// the latest of all that may count are the only CRLs that can be newer
// than a member.  A CRL that its issuer's certificates refute counts for
// nothing: a forged "newer" CRL must not push out the genuine one.
// Returns the member that stays current, or null.
template <typename Eligible>
const Issue *mark_superseded(const std::vector<const Issue *> &group,
                             Eligible eligible,
                             std::unordered_set<const crl_entry *> &out)
{
    std::vector<const Issue *> numbered, unnumbered;
    for (const Issue *i : group)
        (i->number ? numbered : unnumbered).push_back(i);
    const Issue *candidates[] = {first_eligible(numbered, newer, eligible),
                                 first_eligible(unnumbered, newer, eligible),
                                 first_eligible(group, later, eligible)};
    for (const Issue *i : group) {
        bool newer_exists = false;
        for (const Issue *c : candidates)
            newer_exists = newer_exists || (c && c != i && newer(*c, *i));
        if (newer_exists)
            out.insert(i->entry);
    }
    // Any other member that may count has a candidate newer than itself.
    const Issue *current = nullptr;
    for (const Issue *c : candidates)
        if (c && !current && !out.count(c->entry))
            current = c;
    const Issue *latest = candidates[2];
    if (latest && !current) {
        // Numbers and times disagree all the way round; the latest issued
        // stays, or a removal by this rule would leave the issuer bare.
        out.erase(latest->entry);
        current = latest;
    }
    return current;
}

} // namespace

int compare_crls(const crl_entry &a, const crl_entry &b)
{
    return order(issue_of(&a, 0), issue_of(&b, 0));
}

bool is_delta(xtk_x509_crl *crl)
{
    int critical = 0;
    return xtk_x509_crl_ext_available(crl, XTK_EXT_DELTA_CRL_INDICATOR,
                                      &critical) != 0;
}

bool is_expired(xtk_x509_crl *crl, int64_t now)
{
    xtk_ber_time this_update{}, next_update{};
    xtk_x509_crl_get_update_times(crl, &this_update, &next_update);
    return xtk_ber_time_available(&next_update) && next_update.seconds < now;
}

Facts::Facts(int64_t now, std::vector<const crl_entry *> crls,
             IssuersOf issuers_of)
    : now_(now), crls_(std::move(crls)), issuers_of_(std::move(issuers_of))
{
}

Verified Facts::verified(const crl_entry &e) const
{
    auto known = verified_.find(&e);
    if (known != verified_.end())
        return known->second;
    const Issuers &issuers =
        issuers_of_ ? issuers_of_(e.name ? e.name : "") : no_issuers;
    Verified v = verify_crl(e.crl, issuers);
    verified_[&e] = v;
    return v;
}

const Facts::Standing &Facts::standing() const
{
    if (standing_)
        return *standing_;
    std::vector<Issue> issues;
    issues.reserve(crls_.size());
    for (size_t i = 0; i < crls_.size(); i++)
        issues.push_back(issue_of(crls_[i], i));
    auto eligible = [this](const Issue &i) {
        return verified(*i.entry) != Verified::no;
    };
    // Complete CRLs and delta CRLs of an issuer never compete.
    std::unordered_map<std::string_view,
                       std::array<std::vector<const Issue *>, 2>>
        groups;
    for (const Issue &i : issues)
        groups[i.entry->name ? i.entry->name : ""][is_delta(i.entry->crl)]
            .push_back(&i);
    Standing result;
    for (const auto &[name, kinds] : groups) {
        if (const Issue *current =
                mark_superseded(kinds[0], eligible, result.superseded))
            result.current.emplace(name, current->entry);
        mark_superseded(kinds[1], eligible, result.superseded);
    }
    standing_ = std::move(result);
    return *standing_;
}

bool Facts::superseded(const crl_entry &e) const
{
    return standing().superseded.count(&e) != 0;
}

const crl_entry *Facts::current(std::string_view issuer) const
{
    const Standing &s = standing();
    auto found = s.current.find(issuer);
    return found == s.current.end() ? nullptr : found->second;
}

} // namespace certlib
