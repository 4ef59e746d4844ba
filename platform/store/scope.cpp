/*
 * Turns a CRL's issuer, key and issuing distribution point into a comparable, hashable scope, and
 * tests whether such a scope covers a certificate. idp_text() supplies the text by which two
 * distribution points compare equal.
 */
#include "platform/store/scope.h"

#include <algorithm>
#include <functional>

namespace certlib {

namespace {

void append_counted(std::string &out, const std::string &bytes)
{
    // The length keeps neighbours apart: "a", "bc" gives 1:a2:bc, while "ab", "c" gives 2:ab1:c.
    out += std::to_string(bytes.size());
    out += ':';
    out += bytes;
}

} // namespace

size_t ScopeHash::operator()(const Scope &s) const
{
    // Must draw on no field that operator== ignores, or equal scopes could hash apart.
    const std::hash<std::string> h;
    size_t seed = h(s.issuer);
    for (size_t part : {h(s.key), h(s.idp), static_cast<size_t>(s.delta)})
        seed ^= part + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    return seed;
}

Scope of_kind(Scope scope, bool delta)
{
    scope.delta = delta;
    return scope;
}

std::string idp_text(const xtk_crl_idp &idp)
{
    // A present IDP starts with "I", so it never equals an absent one.
    if (!idp.present)
        return {};
    std::string text = "I";
    // The last flag tells absent reasons from reasons of 0.
    for (bool flag : {idp.valid, idp.names_points, idp.only_user, idp.only_ca,
                      idp.only_attribute, idp.indirect, idp.reasons.has_value()})
        text += flag ? '1' : '0';
    text += std::to_string(idp.reasons.value_or(0));
    text += ';';
    for (const std::string &point : idp.points)
        append_counted(text, point);
    return text;
}

int reasons_mask(const xtk_crl_idp &idp)
{
    return idp.reasons.value_or(all_reasons) & all_reasons;
}


bool covers(const std::string &issuer, const std::string &key,
            const xtk_crl_idp &idp, const xtk_cert_coverage &cert)
{
    if (issuer != cert.issuer || !idp.valid || idp.only_attribute)
        return false;
    // An empty key, or a certificate without a key identifier, passes.
    if (!key.empty() && cert.key_id && *cert.key_id != key)
        return false;
    if (cert.ca ? idp.only_user : idp.only_ca)
        return false;
    if (!idp.names_points)
        return true;
    return std::any_of(cert.points.begin(), cert.points.end(), [&](const std::string &p) {
        // Relies on idp.points being sorted.
        return std::binary_search(idp.points.begin(), idp.points.end(), p);
    });
}

} // namespace certlib
