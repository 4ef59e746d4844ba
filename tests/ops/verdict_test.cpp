// The rule that turns what a certificate's CRLs list into its answer.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "ops/verdict.h"

namespace {

// Stand-ins: the rule reads no CRL, it only names the one that answered.
crl_entry complete_crl{}, delta_crl{};

enum class In { none, complete, delta };

// The defaults describe the untroubled situation: a current, verified complete CRL with a verified
// delta. A case names only what differs, so {} in the table means that nothing is wrong with the
// source.
struct Source {
    bool crl = true, current = true, ahead = false, expired = false;
    int verified = CERTLIB_VERIFIED;
    bool delta = true;
    int delta_verified = CERTLIB_VERIFIED;
};

struct Case {
    const char *what;
    Source source;
    // Three states: empty when the certificate is not listed, -1 when it is listed without a
    // reason code, otherwise the reason of the entry.
    std::optional<int> in_complete;  // the listed entry's reason; -1: none
    std::optional<int> in_delta;
    answer kind;
    unknown_why why;
    In by;                           // the CRL that answered
    // Set when reading that CRL met an entry that does not read. They come last so that most rows
    // can leave them out.
    bool complete_broken = false, delta_broken = false;
};

constexpr int none = -1;
// A hold is the reason that a removal in the delta can lift; key_compromise stands for a
// revocation for good. So hold with removal gives good, but key_compromise with removal stays
// revoked.
constexpr int hold = XTK_REASON_CERTIFICATE_HOLD, removal = XTK_REASON_REMOVE_FROM_CRL,
              key_compromise = XTK_REASON_KEY_COMPROMISE;

// Rows next to each other often differ in one input, which shows what decides. An expired CRL that
// lists key_compromise still answers revoked, as that cannot be undone; with hold it answers
// unknown, and with no entry also unknown.
const Case cases[] = {
    {"listed nowhere", {}, {}, {}, answer::good, unknown_why::none, In::complete},
    {"revoked in the complete CRL", {}, key_compromise, {}, answer::revoked, unknown_why::none,
     In::complete},
    {"revoked without a reason code", {}, none, {}, answer::revoked, unknown_why::none,
     In::complete},
    {"revoked in the delta only", {}, {}, key_compromise, answer::revoked, unknown_why::none,
     In::delta},
    {"held in the complete CRL", {}, hold, {}, answer::revoked, unknown_why::none, In::complete},
    {"held, then lifted by the delta", {}, hold, removal, answer::good, unknown_why::none,
     In::complete},
    {"held, then revoked for good in the delta", {}, hold, key_compromise, answer::revoked,
     unknown_why::none, In::delta},
    {"held in the delta", {}, {}, hold, answer::revoked, unknown_why::none, In::delta},
    {"a removal does not take back a revocation for good", {}, key_compromise, removal,
     answer::revoked, unknown_why::none, In::complete},
    {"a removal in a complete CRL says nothing", {.delta = false}, removal, {}, answer::good,
     unknown_why::none, In::complete},
    {"no CRL", {.crl = false}, {}, {}, answer::unknown, unknown_why::no_crl, In::none},
    {"only a refuted CRL", {.current = false, .verified = CERTLIB_REFUTED}, key_compromise, {},
     answer::unknown, unknown_why::refuted, In::complete},
    {"only a CRL ahead of now", {.current = false, .ahead = true}, {}, {}, answer::unknown,
     unknown_why::ahead, In::complete},
    {"a CRL that no stored certificate verifies", {.verified = CERTLIB_UNVERIFIED},
     key_compromise, {}, answer::unknown, unknown_why::unverifiable, In::complete},
    {"expired", {.expired = true}, {}, {}, answer::unknown, unknown_why::expired, In::complete},
    {"expired, but revoked for good", {.expired = true}, key_compromise, {}, answer::revoked,
     unknown_why::none, In::complete},
    {"expired, and a hold may have been lifted since", {.expired = true}, hold, {},
     answer::unknown, unknown_why::expired, In::complete},
    {"a delta that is not verified is passed over",
     {.delta_verified = CERTLIB_UNVERIFIED}, hold, removal, answer::revoked, unknown_why::none,
     In::complete},
    {"and so is its revocation", {.delta_verified = CERTLIB_REFUTED}, {}, key_compromise,
     answer::good, unknown_why::none, In::complete},
    {"an entry that does not read before the serial", {}, {}, {}, answer::unknown,
     unknown_why::broken, In::complete, true},
    {"the same in the delta", {}, {}, {}, answer::unknown, unknown_why::broken, In::delta, false,
     true},
    {"found before an entry that does not read", {}, key_compromise, {}, answer::revoked,
     unknown_why::none, In::complete, false, true},
};

// Builds what reading one CRL would have yielded. An empty reason leaves listed empty; none makes
// an entry but leaves its reason at the default. The broken mark is independent of both.
crl_reading reading_of(std::optional<int> reason, bool broken)
{
    crl_reading r;
    r.broken = broken;
    if (reason) {
        r.listed = listing{};
        if (*reason != none)
            r.listed->reason = *reason;
    }
    return r;
}

TEST(Verdict, Table)
{
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        certlib_revocation_source s;
        s.crl = c.source.crl ? &complete_crl : nullptr;
        // Tied to crl, so that a case without a CRL needs only .crl = false, although current
        // defaults to true.
        s.current = c.source.crl && c.source.current;
        s.ahead = c.source.ahead;
        s.expired = c.source.expired;
        s.verified = c.source.verified;
        // The delta stays present by default even when crl is false. The "no CRL" row thus also
        // shows that a verified delta alone gives no answer and is not named.
        s.delta = c.source.delta ? &delta_crl : nullptr;
        s.delta_verified = c.source.delta_verified;
        const verdict v = own_verdict(s, reading_of(c.in_complete, c.complete_broken),
                                      reading_of(c.in_delta, c.delta_broken));
        EXPECT_EQ(v.kind, c.kind);
        EXPECT_EQ(v.why, c.why);
        EXPECT_EQ(v.crl, c.by == In::complete ? &complete_crl
                         : c.by == In::delta  ? &delta_crl
                                              : nullptr);
    }
}

} // namespace
