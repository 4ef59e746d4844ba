#include "platform/store/facts.h"

#include <array>
#include <memory>
#include <string_view>
#include <unordered_map>

#include "platform/store/integer.h"
#include "platform/xtk.h"

namespace certlib {

namespace {

// An unset time (one that did not read) is older than every set one.
struct Time {
    bool set = false;
    int64_t seconds = 0;
};

bool later(const Time &a, const Time &b)
{
    if (a.set != b.set)
        return a.set;
    return a.set && a.seconds > b.seconds;
}

struct Issue {
    const crl_entry *entry;
    Time this_update;
    std::unique_ptr<Integer> number;  // null without a CRL number
};

Issue issue_of(const crl_entry *e)
{
    Issue issue{e, {}, nullptr};
    xtk_ber_time this_update{}, next_update{};
    xtk_x509_crl_get_update_times(e->crl, &this_update, &next_update);
    if (xtk_ber_time_available(&this_update))
        issue.this_update = Time{true, this_update.seconds};
    auto number = std::make_unique<Integer>();
    int critical = 0;
    if (xtk_x509_crl_get_crl_number(e->crl, &number->value, &critical) == 0)
        issue.number = std::move(number);
    return issue;
}

// The CRLs of one issuer and kind.  A numbered CRL is superseded by a higher
// number or by a later unnumbered CRL; an unnumbered one by any later CRL.
// So three maxima decide for every member, in two passes.
void mark_superseded(const std::vector<const Issue *> &group,
                     std::unordered_set<const crl_entry *> &out)
{
    const Integer *highest = nullptr;
    Time latest, latest_unnumbered;
    for (const Issue *i : group) {
        if (later(i->this_update, latest))
            latest = i->this_update;
        if (i->number) {
            if (!highest || xtk_mprz_compare(&i->number->value, &highest->value) > 0)
                highest = i->number.get();
        } else if (later(i->this_update, latest_unnumbered)) {
            latest_unnumbered = i->this_update;
        }
    }
    std::vector<const crl_entry *> marked;
    for (const Issue *i : group) {
        bool newer_exists =
            i->number ? xtk_mprz_compare(&highest->value, &i->number->value) > 0 ||
                            later(latest_unnumbered, i->this_update)
                      : later(latest, i->this_update);
        if (newer_exists)
            marked.push_back(i->entry);
    }
    if (marked.size() == group.size()) {
        // Numbers and times disagree all the way round; the latest issued
        // stays, or a removal by this rule would leave the issuer bare.
        marked.clear();
        for (const Issue *i : group)
            if (later(latest, i->this_update))
                marked.push_back(i->entry);
    }
    out.insert(marked.begin(), marked.end());
}

} // namespace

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

Facts::Facts(int64_t now, std::vector<const crl_entry *> crls)
    : now_(now), crls_(std::move(crls))
{
}

bool Facts::superseded(const crl_entry &e) const
{
    if (!superseded_) {
        std::vector<Issue> issues;
        issues.reserve(crls_.size());
        for (const crl_entry *c : crls_)
            issues.push_back(issue_of(c));
        // Complete CRLs and delta CRLs of an issuer never compete.
        std::unordered_map<std::string_view,
                           std::array<std::vector<const Issue *>, 2>>
            groups;
        for (const Issue &i : issues)
            groups[i.entry->name ? i.entry->name : ""][is_delta(i.entry->crl)]
                .push_back(&i);
        superseded_.emplace();
        for (const auto &[name, kinds] : groups)
            for (const auto &group : kinds)
                mark_superseded(group, *superseded_);
    }
    return superseded_->count(&e) != 0;
}

} // namespace certlib
