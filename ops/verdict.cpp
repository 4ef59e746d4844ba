/*
 * Decides one certificate's status from the listings found in its complete and delta CRLs, reading
 * no CRL itself. In own_verdict the first test that applies wins: an unusable source, a final
 * revocation, an unreadable entry, expiry, then a hold. Good is what remains, so moving a test
 * changes answers.
 */
#include "ops/verdict.h"

namespace {

bool is_hold(const listing &l)
{
    return l.reason == XTK_REASON_CERTIFICATE_HOLD;
}

bool is_removal(const listing &l)
{
    return l.reason == XTK_REASON_REMOVE_FROM_CRL;
}

// Every reason but a hold ends the certificate for good (RFC 5280, 5.3.1);
// a removal listed in a complete CRL says nothing, as only delta CRLs may
// carry one.
bool is_final(const std::optional<listing> &l)
{
    // An entry without a reason code is final too, since an empty optional equals neither flag.
    return l && !is_hold(*l) && !is_removal(*l);
}

verdict unknown(unknown_why why, const crl_entry *crl)
{
    verdict v;
    v.why = why;
    v.crl = crl;
    return v;
}

verdict revoked(const listing &entry, const crl_entry *crl)
{
    verdict v;
    v.kind = answer::revoked;
    v.why = unknown_why::none;
    v.entry = entry;
    v.crl = crl;
    return v;
}

} // namespace

verdict own_verdict(const certlib_revocation_source &source,
                    const crl_reading &complete, const crl_reading &delta)
{
    if (!source.crl)
        return unknown(unknown_why::no_crl, nullptr);
    if (!source.current)
        return unknown(source.ahead ? unknown_why::ahead : unknown_why::refuted,
                       source.crl);
    if (source.verified != CERTLIB_VERIFIED)
        return unknown(source.verified == CERTLIB_REFUTED ? unknown_why::refuted
                                                          : unknown_why::unverifiable,
                       source.crl);
    const bool with_delta = source.delta && source.delta_verified == CERTLIB_VERIFIED;
    // A named object, so that in_delta refers to something that lives until the return.
    const std::optional<listing> none;
    const std::optional<listing> &in_delta = with_delta ? delta.listed : none;
    if (is_final(complete.listed))
        return revoked(*complete.listed, source.crl);
    if (is_final(in_delta))
        return revoked(*in_delta, source.delta);
    if (complete.broken)
        return unknown(unknown_why::broken, source.crl);
    // This precedes the holds: with a hold in the complete CRL and a broken delta, the unread part
    // may hold its removal, so the answer is unknown.
    if (with_delta && delta.broken)
        return unknown(unknown_why::broken, source.delta);
    // A hold may have been lifted since the next update passed.
    if (source.expired)
        return unknown(unknown_why::expired, source.crl);
    if (in_delta && is_hold(*in_delta))
        return revoked(*in_delta, source.delta);
    // A hold in the complete CRL with a removal in the delta gives good; without the removal it
    // gives revoked.
    const bool lifted = in_delta && is_removal(*in_delta);
    if (complete.listed && is_hold(*complete.listed) && !lifted)
        return revoked(*complete.listed, source.crl);
    // Both kind and why must be set, as a fresh verdict says unknown for want of a CRL.
    verdict good;
    good.kind = answer::good;
    good.why = unknown_why::none;
    good.crl = source.crl;
    return good;
}

// Between a revoked answer (0) and an unknown one (1), unknown wins; good (2) beats both.
int preference(answer a)
{
    switch (a) {
    case answer::good: return 2;
    case answer::unknown: return 1;
    case answer::revoked: break;
    }
    return 0;
}
