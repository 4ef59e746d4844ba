#include "tests/cli/crl_facts.h"

#include <algorithm>
#include <ctime>

namespace pki {

// The CRLs that the issuer of a certificate published.
std::vector<const Crl *> crls_of(const Pki &p, const Cert &c)
{
    std::vector<const Crl *> out;
    for (const Crl &crl : p.crls)
        if (crl.issuer == c.issuer || (!c.crl_issuer.empty() && crl.issuer == c.crl_issuer))
            out.push_back(&crl);
    return out;
}

bool expired(const Crl &c) { return c.next_update && c.next_update < std::time(nullptr); }
bool current(const Crl &c) { return !expired(c) && c.this_update <= std::time(nullptr); }

bool final_reason(const Entry &e) { return e.reason != hold && e.reason != remove_from_crl; }

// The same scope (RFC 5280, 5.2.5): issuer and issuing distribution point.
bool same_scope(const Crl &a, const Crl &b)
{
    if (a.issuer != b.issuer || a.idp.has_value() != b.idp.has_value())
        return false;
    if (!a.idp)
        return true;
    const ts::IdpSpec &x = *a.idp, &y = *b.idp;
    return x.urls == y.urls && x.only_user == y.only_user && x.only_ca == y.only_ca &&
           x.indirect == y.indirect && x.reasons == y.reasons;
}

// The certificate whose key signs a CRL.
const Cert *signer_of(const Pki &p, const Crl &crl)
{
    for (const Cert &c : p.cas)
        if (c.cn == crl.issuer && c.key == crl.signer)
            return &c;
    return nullptr;
}

bool critical(const Crl &c)
{
    bool any = c.critical_unknown;
    for (const Entry &e : c.entries)
        any = any || e.critical_unknown;
    return any;
}

// A CRL that RFC 5280 lets answer, as far as the population shows it: a
// signer with cRLSign that no CRL of its issuer fit for use lists (6.3.3
// (f)), no critical extension that nobody processes (5.2, 5.3), not ahead
// of now (6.3.3 (a)), and a delta only beside a complete CRL of its scope
// that is so too (5.2.4).
bool usable(const Pki &p, const Crl &crl)
{
    const Cert *signer = signer_of(p, crl);
    if (!signer || !signer->crl_sign || critical(crl) || crl.this_update > std::time(nullptr))
        return false;
    for (const Crl &other : p.crls)
        if (other.issuer == signer->issuer && !critical(other) &&
            other.this_update <= std::time(nullptr))
            for (const Entry &e : other.entries)
                if (e.serial == signer->serial)
                    return false;
    if (!crl.base)
        return true;
    for (const Crl &b : p.crls)
        if (!b.base && same_scope(b, crl) && usable(p, b))
            return true;
    return false;
}

// Whether a CRL of the certificate's own issuer covers it by its scope
// (RFC 5280, 6.3.3 (b)(2)).
bool covers(const Crl &crl, const Cert &c)
{
    if (crl.issuer != c.issuer || !crl.idp)
        return crl.issuer == c.issuer;
    if (crl.idp->indirect || (crl.idp->only_user && c.ca) || (crl.idp->only_ca && !c.ca))
        return false;
    return crl.idp->urls.empty() ||
           std::find(c.dps.begin(), c.dps.end(), crl.idp->urls.front()) != c.dps.end();
}

// A usable CRL of the certificate's issuer that covers it and lists it
// with a final reason, or with a hold while it is current.
bool listed_by_usable(const Pki &p, const Cert &c)
{
    for (const Crl &crl : p.crls) {
        // An indirect CRL at the certificate's distribution point lists it
        // under its issuer's name (RFC 5280, 5.3.3).
        const bool indirect = !c.crl_issuer.empty() && crl.issuer == c.crl_issuer &&
                              crl.idp && crl.idp->indirect;
        if ((covers(crl, c) || indirect) && usable(p, crl))
            for (const Entry &e : crl.entries)
                if (e.serial == c.serial && (!indirect || e.cert_issuer == c.issuer) &&
                    (final_reason(e) || (e.reason == hold && current(crl))))
                    return true;
    }
    return false;
}

} // namespace pki
