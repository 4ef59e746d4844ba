#include "platform/store/attach.h"

#include <algorithm>
#include <string>
#include <unordered_map>

#include "platform/store/facts.h"
#include "platform/store/slots.h"

namespace certlib {

namespace {

// An unset this-update time sorts before every set one.
struct Age {
    bool set;
    int64_t seconds;
    std::string_view slot;
};

Age age_of(StoredCrl &c)
{
    xtk_ber_time this_update{}, next_update{};
    xtk_x509_crl_get_update_times(c.crl.get(), &this_update, &next_update);
    bool set = xtk_ber_time_available(&this_update) != 0;
    return Age{set, set ? this_update.seconds : 0, c.slot};
}

std::string_view text_of(const char *text) { return text ? text : ""; }

bool younger(const Age &a, const Age &b)
{
    if (a.set != b.set)
        return a.set;
    if (a.seconds != b.seconds)
        return a.seconds > b.seconds;
    return slot_less(b.slot, a.slot);
}

bool signed_by_any(StoredCrl &c,
                   const std::vector<const xtk_x509_cert *> &issuers)
{
    return std::any_of(issuers.begin(), issuers.end(),
                       [&](const xtk_x509_cert *issuer) {
                           return xtk_x509_crl_verify(c.crl.get(), issuer) != 0;
                       });
}

} // namespace

crl_entry *covering_crl(const std::vector<StoredCrl *> &candidates,
                        const std::vector<const xtk_x509_cert *> &issuers)
{
    StoredCrl *best = nullptr;
    Age best_age{};
    for (StoredCrl *c : candidates) {
        // A delta CRL only amends its base (RFC 5280, 5.2.4); on its own it
        // says nothing of the certificates that the base lists.
        if (is_delta(c->crl.get()))
            continue;
        // Without the issuer's certificate the name is all there is to go by.
        if (!issuers.empty() && !signed_by_any(*c, issuers))
            continue;
        Age age = age_of(*c);
        if (!best || younger(age, best_age)) {
            best = c;
            best_age = age;
        }
    }
    return best ? &best->entry : nullptr;
}

void attach_crls(const std::vector<std::unique_ptr<StoredCrl>> &crls,
                 std::vector<std::unique_ptr<StoredCert>> &certs)
{
    std::unordered_map<std::string_view, std::vector<StoredCrl *>> by_issuer;
    for (const auto &c : crls)
        by_issuer[c->name].push_back(c.get());
    std::unordered_map<std::string_view, std::vector<const xtk_x509_cert *>>
        by_subject;
    for (const auto &c : certs)
        by_subject[text_of(xtk_x509_cert_subject(c->cert.get()))].push_back(
            c->cert.get());

    // The choice depends on the issuer name alone, so each issuer's CRLs are
    // verified once however many of its certificates the store holds.
    std::unordered_map<std::string_view, crl_entry *> chosen;
    const std::vector<const xtk_x509_cert *> none;
    for (auto &c : certs) {
        std::string_view issuer = text_of(xtk_x509_cert_issuer(c->cert.get()));
        auto known = chosen.find(issuer);
        if (known == chosen.end()) {
            auto candidates = by_issuer.find(issuer);
            crl_entry *crl = nullptr;
            if (candidates != by_issuer.end()) {
                auto issuers = by_subject.find(issuer);
                crl = covering_crl(candidates->second,
                                   issuers == by_subject.end() ? none
                                                               : issuers->second);
            }
            known = chosen.emplace(issuer, crl).first;
        }
        c->entry.crl = known->second;
    }
}

} // namespace certlib
