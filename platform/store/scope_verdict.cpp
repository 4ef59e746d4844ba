#include "platform/store/scope_verdict.h"

namespace certlib {

namespace {

bool is_hold(const std::optional<certlib_listing> &l)
{
    return l && l->reason == XTK_REASON_CERTIFICATE_HOLD;
}

bool is_removal(const std::optional<certlib_listing> &l)
{
    return l && l->reason == XTK_REASON_REMOVE_FROM_CRL;
}

// Every reason but a hold ends the certificate for good (RFC 5280, 5.3.1).
bool is_final(const std::optional<certlib_listing> &l)
{
    return l && !is_hold(l) && !is_removal(l);
}

ScopeAnswer revoked(const certlib_listing &entry, bool by_delta)
{
    return {certlib_answer::revoked, certlib_why::none, entry, by_delta};
}

ScopeAnswer unknown(certlib_why why, bool by_delta)
{
    return {certlib_answer::unknown, why, {}, by_delta};
}

} // namespace

int listing_weight(const certlib_listing &l)
{
    const std::optional<certlib_listing> listed = l;
    return is_final(listed) ? 2 : is_hold(listed) ? 1 : 0;
}

ScopeAnswer scope_verdict(const ScopeUse &use, const Reading &complete,
                          const Reading &delta)
{
    const std::optional<certlib_listing> none;
    const std::optional<certlib_listing> &in_delta = use.delta ? delta.listed : none;
    if (is_final(complete.listed))
        return revoked(*complete.listed, false);
    if (is_final(in_delta))
        return revoked(*in_delta, true);
    if (complete.broken)
        return unknown(certlib_why::broken, false);
    if (use.delta && delta.broken)
        return unknown(certlib_why::broken, true);
    // RFC 5280, 6.3.3 (a): a current delta brings an expired complete CRL
    // current; a hold in a CRL that is not current may have been lifted.
    const bool delta_current = use.delta && !use.delta_expired;
    if (use.expired && !delta_current)
        return unknown(certlib_why::expired, false);
    if (delta_current && is_hold(in_delta))
        return revoked(*in_delta, true);
    const bool lifted = delta_current && is_removal(in_delta);
    if (is_hold(complete.listed) && !lifted)
        return revoked(*complete.listed, false);
    return {};
}

} // namespace certlib
