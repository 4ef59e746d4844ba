// The newest stored CRL of an issuer, for a run that fetches its successor.
#include <string_view>

#include "platform/certlib.h"
#include "platform/store/context.h"
#include "platform/store/facts.h"
#include "platform/store/state.h"

const crl_entry *certlib_newest_crl(const char *issuer, int delta)
{
    certlib::Store &s = certlib::store();
    if (!s.open || !issuer)
        return nullptr;
    std::shared_ptr<const certlib::Facts> facts = certlib::store_facts(s);
    const crl_entry *newest = nullptr;
    // In slot order, so that of two the rule cannot tell apart the later
    // counts, as it does for SUPERSEDED=.
    for (const auto &c : s.crls) {
        const crl_entry &e = c->entry;
        if (std::string_view(e.name) != issuer ||
            certlib::is_delta(e.crl) != (delta != 0) ||
            facts->verified(e) == certlib::Verified::no)
            continue;
        if (!newest || certlib::compare_crls(e, *newest) >= 0)
            newest = &e;
    }
    return newest;
}

int certlib_compare_crls(const crl_entry *a, const crl_entry *b)
{
    return certlib::compare_crls(*a, *b);
}
