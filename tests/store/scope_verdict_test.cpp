// The rule that turns what one covering CRL and the delta of its scope
// list into what they say of a serial number.
#include <gtest/gtest.h>

#include <optional>

#include "platform/store/scope_verdict.h"

namespace {

using certlib::Reading;
using certlib::ScopeUse;

// The table loop compares this with by_delta only where the expected kind is not good, so in a
// good row the value has no effect on the result.
enum class By { complete, delta };

// One row holds the ScopeUse flags, what each of the two lists has on the serial, and the expected
// answer. An empty in_complete or in_delta means the serial is not listed, -1 that it is listed
// without a reason code, and another value is the reason itself. The broken flags stand last and
// default to false, so only rows about unreadable entries give them.
struct Case {
    const char *what;
    ScopeUse use;
    std::optional<int> in_complete;  // the listed entry's reason; -1: none
    std::optional<int> in_delta;
    certlib_answer kind;
    certlib_why why;
    By by;                           // whose entry or reading answered
    bool complete_broken = false, delta_broken = false;
};

// Reason codes in a CRL are not negative, so -1 cannot be taken for a real one.
constexpr int none = -1;
constexpr int hold = XTK_REASON_CERTIFICATE_HOLD, removal = XTK_REASON_REMOVE_FROM_CRL,
              key_compromise = XTK_REASON_KEY_COMPROMISE;
// The braces fill ScopeUse by position, so a change in the order of its members would silently
// change what these six constants mean.
constexpr ScopeUse with_delta{false, true, false};
constexpr ScopeUse without_delta{false, false, false};
constexpr ScopeUse expired{true, false, false};
constexpr ScopeUse expired_but_delta{true, true, false};
constexpr ScopeUse delta_expired{false, true, true};
constexpr ScopeUse both_expired{true, true, true};
constexpr certlib_answer good = certlib_answer::good, revoked = certlib_answer::revoked,
                         unknown = certlib_answer::unknown;
constexpr certlib_why no_why = certlib_why::none;

// The core of the rule is in pairs of rows: a hold with a removal in a current delta becomes good,
// while key_compromise with the same removal stays revoked. Once the complete CRL has expired and
// no current delta helps, a revocation for good still answers, but a hold or no entry gives
// unknown. In the last row the delta is broken, yet the complete CRL has already settled the
// answer.
const Case cases[] = {
    {"listed nowhere", with_delta, {}, {}, good, no_why, By::complete},
    {"revoked in the complete CRL", with_delta, key_compromise, {}, revoked, no_why, By::complete},
    {"revoked without a reason code", with_delta, none, {}, revoked, no_why, By::complete},
    {"revoked in the delta only", with_delta, {}, key_compromise, revoked, no_why, By::delta},
    {"held in the complete CRL", with_delta, hold, {}, revoked, no_why, By::complete},
    {"held, then lifted by the delta", with_delta, hold, removal, good, no_why, By::complete},
    {"held, then revoked for good in the delta", with_delta, hold, key_compromise, revoked,
     no_why, By::delta},
    {"held in the delta", with_delta, {}, hold, revoked, no_why, By::delta},
    {"a removal does not take back a revocation for good", with_delta, key_compromise, removal,
     revoked, no_why, By::complete},
    {"a removal in a complete CRL says nothing", without_delta, removal, {}, good, no_why,
     By::complete},
    {"expired", expired, {}, {}, unknown, certlib_why::expired, By::complete},
    {"expired, but revoked for good", expired, key_compromise, {}, revoked, no_why,
     By::complete},
    {"expired, and a hold may have been lifted since", expired, hold, {}, unknown,
     certlib_why::expired, By::complete},
    {"expired, brought current by a current delta", expired_but_delta, {}, {}, good, no_why,
     By::complete},
    {"expired, its hold standing in the current delta's view", expired_but_delta, hold, {},
     revoked, no_why, By::complete},
    {"expired, its hold lifted by the current delta", expired_but_delta, hold, removal, good,
     no_why, By::complete},
    {"expired with an expired delta", both_expired, {}, {}, unknown, certlib_why::expired,
     By::complete},
    {"a revocation for good in an expired delta still counts", both_expired, {}, key_compromise,
     revoked, no_why, By::delta},
    {"a hold in an expired delta is not believed", delta_expired, {}, hold, good, no_why,
     By::complete},
    {"nor is a removal in an expired delta", delta_expired, hold, removal, revoked, no_why,
     By::complete},
    {"a delta that is not applied is passed over", without_delta, hold, removal, revoked,
     no_why, By::complete},
    {"and so is its revocation", without_delta, {}, key_compromise, good, no_why, By::complete},
    {"an entry that does not read before the serial", with_delta, {}, {}, unknown,
     certlib_why::broken, By::complete, true},
    {"the same in the delta", with_delta, {}, {}, unknown, certlib_why::broken, By::delta, false,
     true},
    {"found before an entry that does not read", with_delta, key_compromise, {}, revoked, no_why,
     By::complete, false, true},
};

// Turns a table cell into what scope_verdict takes: an empty reason leaves listed empty.
Reading reading_of(std::optional<int> reason, bool broken)
{
    Reading r;
    r.broken = broken;
    if (reason) {
        // The listing is set before the reason is looked at, so that -1 yields a listed entry with
        // its default reason and not an unlisted serial.
        r.listed = certlib_listing{};
        if (*reason != none)
            r.listed->reason = *reason;
    }
    return r;
}

TEST(ScopeVerdict, Table)
{
    for (const Case &c : cases) {
        // Names the row in a failure message, as all rows share the same expectations.
        SCOPED_TRACE(c.what);
        const certlib::ScopeAnswer a =
            certlib::scope_verdict(c.use, reading_of(c.in_complete, c.complete_broken),
                                   reading_of(c.in_delta, c.delta_broken));
        EXPECT_EQ(a.kind, c.kind);
        EXPECT_EQ(a.why, c.why);
        if (a.kind != good) {
            EXPECT_EQ(a.by_delta, c.by == By::delta);
        }
    }
}

} // namespace
