#include "platform/store/context.h"

namespace certlib {

namespace {

std::vector<const crl_entry *> stored_entries(Store &s)
{
    load_crls(s);
    std::vector<const crl_entry *> crls;
    crls.reserve(s.crls.size());
    for (const auto &c : s.crls)
        crls.push_back(&c->entry);
    return crls;
}

} // namespace

IssuersOf store_issuers(Store &s)
{
    return [&s](std::string_view issuer) -> const Issuers & {
        if (!s.issuers) {
            load_certs(s);
            s.issuers.emplace();
            for (const auto &c : s.certs)
                (*s.issuers)[xtk_x509_cert_subject(c->cert.get())].push_back(
                    c->cert.get());
        }
        auto found = s.issuers->find(issuer);
        return found == s.issuers->end() ? no_issuers : found->second;
    };
}

std::shared_ptr<const Facts> store_facts(Store &s)
{
    if (!s.facts)
        s.facts = std::make_shared<const Facts>(s.now, stored_entries(s),
                                                store_issuers(s));
    return s.facts;
}

std::shared_ptr<const Facts> facts_with(Store &s,
                                        const std::vector<const crl_entry *> &others)
{
    std::vector<const crl_entry *> crls = stored_entries(s);
    crls.insert(crls.end(), others.begin(), others.end());
    return std::make_shared<const Facts>(s.now, std::move(crls), store_issuers(s));
}


Walk::Walk(Store &s, std::function<std::shared_ptr<const Facts>()> facts)
    : store_(s), outer_(std::move(s.walk_facts))
{
    s.walk_facts = std::move(facts);
}

Walk::~Walk() { store_.walk_facts = std::move(outer_); }

namespace {

int verified_code(Verified v)
{
    switch (v) {
    case Verified::yes: return CERTLIB_VERIFIED;
    case Verified::no: return CERTLIB_REFUTED;
    case Verified::unknown: break;
    }
    return CERTLIB_UNVERIFIED;
}

} // namespace

} // namespace certlib

int certlib_verify_crl(xtk_x509_crl *crl)
{
    certlib::Store &s = certlib::store();
    const char *name = nullptr;
    if (!s.open || !xtk_x509_crl_get_issuer_name(crl, &name) || !name)
        return CERTLIB_UNVERIFIED;
    return certlib::verified_code(
        certlib::verify_crl(crl, certlib::store_issuers(s)(name)));
}

int certlib_crl_standing(const crl_entry *entry, certlib_standing *out)
{
    certlib::Store &s = certlib::store();
    if (!s.walk_facts)
        return -1;
    std::shared_ptr<const certlib::Facts> facts = s.walk_facts();
    out->verified = certlib::verified_code(facts->verified(*entry));
    out->superseded = facts->superseded(*entry);
    out->expired = certlib::is_expired(entry->crl, s.now);
    return 0;
}
