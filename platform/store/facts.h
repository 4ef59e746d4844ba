// What some selectors compare a CRL with besides the CRL itself: the moment
// of the command, the store's other CRLs and the certificates of their
// issuers.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/certlib.h"
#include "platform/store/trust.h"

namespace certlib {

// True when the CRL carries a delta CRL indicator.
bool is_delta(xtk_x509_crl *crl);

// Positive when a is newer than b by the rule of Facts::superseded, negative
// when b is, 0 when only the entries' order could tell (the same CRL
// number or none, and the same this-update).
int compare_crls(const crl_entry &a, const crl_entry &b);

// True when the CRL has a next update and it lies before now.
bool is_expired(xtk_x509_crl *crl, int64_t now);

// The certificates whose subject name text is the given issuer name text.
using IssuersOf = std::function<const Issuers &(std::string_view issuer)>;

// Made once per operation.  The entries must outlive the facts.
class Facts {
public:
    // crls in ascending slot order: where numbers and times tie, the later
    // of two entries is the newer.  Without issuers_of no certificate is
    // known, and every CRL is VERIFIED=unknown.
    Facts(int64_t now, std::vector<const crl_entry *> crls,
          IssuersOf issuers_of = {});

    // Seconds since 1970, UTC.
    int64_t now() const { return now_; }

    // Whether the certificates of the CRL's issuer vouch for it; worked out
    // once per CRL.
    Verified verified(const crl_entry &e) const;

    // True when crls holds a newer CRL of the same issuer name text and the
    // same kind (complete or delta) that is not VERIFIED=no.  Newer: the
    // higher CRL number where both carry one, else the later this-update,
    // else the later entry.  Where that relation goes in a circle, the
    // latest this-update of the group still counts as current, so that no
    // issuer is left without a CRL of either kind.  Worked out for all of
    // crls at the first call, in one pass per issuer.
    bool superseded(const crl_entry &e) const;

    // The complete CRL of the issuer that covers its certificates: the one
    // that is neither superseded nor VERIFIED=no, or null.
    const crl_entry *current(std::string_view issuer) const;

private:
    struct Standing {
        std::unordered_set<const crl_entry *> superseded;
        std::unordered_map<std::string_view, const crl_entry *> current;
    };
    const Standing &standing() const;

    int64_t now_;
    std::vector<const crl_entry *> crls_;
    IssuersOf issuers_of_;
    mutable std::unordered_map<const crl_entry *, Verified> verified_;
    mutable std::optional<Standing> standing_;
};

} // namespace certlib
