// The newest stored CRL of an issuer, for a run that fetches its successor.
#include <string_view>
#include <vector>

#include "platform/certlib.h"
#include "platform/store/context.h"
#include "platform/store/facts.h"
#include "platform/store/state.h"
#include "platform/store/trust.h"

namespace certlib {

namespace {

// In the entries' order, so that of two the rule cannot tell apart the
// later counts, as it does for SUPERSEDED=.  Only a CRL that would be the
// newest has its signature looked at.
template <typename Refuted>
const crl_entry *newest_of(const crl_entry *const *crls, size_t count,
                           std::string_view issuer, bool delta, Refuted refuted)
{
    const crl_entry *newest = nullptr;
    for (size_t i = 0; i < count; i++) {
        const crl_entry &e = *crls[i];
        if (std::string_view(e.name) == issuer && is_delta(e.crl) == delta &&
            (!newest || compare_crls(e, *newest) >= 0) && !refuted(e))
            newest = &e;
    }
    return newest;
}

} // namespace

} // namespace certlib

const crl_entry *certlib_newest_crl(const char *issuer, int delta)
{
    certlib::Store &s = certlib::store();
    if (!s.open || !issuer)
        return nullptr;
    std::shared_ptr<const certlib::Facts> facts = certlib::store_facts(s);
    std::vector<const crl_entry *> crls;
    for (const auto &c : s.crls)
        crls.push_back(&c->entry);
    return certlib::newest_of(
        crls.data(), crls.size(), issuer, delta != 0, [&](const crl_entry &e) {
            return facts->verified(e) == certlib::Verified::no;
        });
}

const crl_entry *certlib_newest_crl_among(crl_entry *const *crls, size_t count,
                                          const char *issuer, int delta)
{
    certlib::Store &s = certlib::store();
    if (!s.open || !issuer)
        return nullptr;
    // The entries may be the run's own for a moment only: their verdicts
    // are not kept with the store's facts.
    const certlib::IssuersOf issuers = certlib::store_issuers(s);
    return certlib::newest_of(
        crls, count, issuer, delta != 0, [&](const crl_entry &e) {
            return certlib::verify_crl(e.crl, issuers(e.name)) == certlib::Verified::no;
        });
}

int certlib_compare_crls(const crl_entry *a, const crl_entry *b)
{
    return certlib::compare_crls(*a, *b);
}
