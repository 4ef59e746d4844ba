// What some selectors compare a CRL with besides the CRL itself: the moment
// of the command, the store's other CRLs of its scope and the certificates
// of their issuers.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/certlib.h"
#include "platform/store/scope.h"
#include "platform/store/trust.h"

namespace certlib {

// True when the CRL has a next update and it lies before now.
bool is_expired(xtk_x509_crl *crl, int64_t now);

// A CRL issued this far ahead of now is not yet valid: clocks of issuers
// and of this machine may differ by less.
inline constexpr int64_t clock_skew = 5 * 60;

// The certificates whose subject name has the form given (the issuer
// form of a CRL); with a key identifier, those of them whose subject key
// identifier is that one or that carry none.
using IssuersOf = std::function<const Issuers &(
    const std::string &issuer, const std::optional<std::string> &key_id)>;

// Where the verdict on a CRL is kept beyond one Facts, for CRLs that live
// as long as the keeper: null for any other.  So that each signature is
// checked at most once in a run, however many Facts judge the CRL.
using VerdictSlot = std::function<std::optional<Verified> *(const crl_entry &e)>;

// Made once per operation.  The entries must outlive the facts.
//
// CRLs are grouped by scope (scope.h).  A CRL without an authority key
// identifier answers for the key of its issuer's certificate that
// verifies it, or for any key when none does; where all of its issuer's
// certificates share one key identifier (or all lack one) no signature
// need be checked to tell.
class Facts {
public:
    // crls in ascending slot order: where numbers and times tie, the later
    // of two entries is the newer.  Without issuers_of no certificate is
    // known, and every CRL is VERIFIED=unknown.
    Facts(int64_t now, std::vector<const crl_entry *> crls,
          IssuersOf issuers_of = {}, VerdictSlot kept = {});
    ~Facts();

    // Seconds since 1970, UTC.
    int64_t now() const { return now_; }

    // Whether the certificates of the CRL's issuer vouch for it; worked out
    // once per CRL.
    Verified verified(const crl_entry &e) const;

    // The CRL's scope, its key worked out.
    const Scope &scope(const crl_entry &e) const;

    // Newer: the higher CRL number where both carry one, else the later
    // this-update, else the later entry.  A CRL that counts is not
    // VERIFIED=no and not issued more than clock_skew ahead of now.
    //
    // A complete CRL is superseded when a newer complete CRL of its scope
    // counts; where that relation goes in a circle, the latest this-update
    // of the scope that counts stays current.  A delta CRL is usable when
    // a complete CRL of its scope that counts has a number at least its
    // base; it is superseded when the current complete CRL of its scope
    // has a number at least its own, or when a newer usable delta CRL of
    // its scope counts.  A CRL ahead of now supersedes nothing and is
    // superseded by nothing.  Worked out for all of crls at the first call.
    bool superseded(const crl_entry &e) const;

    // True for the CRL that answers for its scope now: the complete CRL
    // that counts and is not superseded, and likewise the usable delta CRL.
    bool current(const crl_entry &e) const;

    // The current delta CRL of the complete CRL's scope, or null.
    const crl_entry *delta_of(const crl_entry &complete) const;

    // The current CRLs, complete and delta, in the entries' order.
    std::vector<const crl_entry *> current_crls() const;

    // Positive when a is newer than b by the rule above, negative when b
    // is, 0 when only the entries' order could tell.
    int compare(const crl_entry &a, const crl_entry &b) const;
    // True when the CRL may count: not VERIFIED=no, not ahead of now.
    bool counts(const crl_entry &e) const;
    bool ahead(const crl_entry &e) const;
    const xtk_crl_idp &idp(const crl_entry &e) const;

    struct Read;

private:
    struct Standing;
    const std::vector<Read> &reads() const;
    const Read &read_of(const crl_entry &e) const;
    const Standing &standing() const;
    std::string key_of(const Read &r) const;
    void keep(const crl_entry &e, Verified v) const;

    int64_t now_;
    std::vector<const crl_entry *> crls_;
    IssuersOf issuers_of_;
    VerdictSlot kept_;
    mutable std::unordered_map<const crl_entry *, Verified> verified_;
    mutable std::unique_ptr<std::vector<Read>> reads_;
    mutable std::unordered_map<const crl_entry *, size_t> index_;
    mutable std::unique_ptr<Standing> standing_;
};

} // namespace certlib
