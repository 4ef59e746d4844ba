// The rule that spares a refresh's URL that could not be fetched.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "ops/tolerance.h"

namespace {

// A fixed clock in seconds, so that the boundary cases come out the same whenever the test runs.
constexpr int64_t now = 1'800'000'000, day = 86'400;

// A miss is spared when a CRL is stored, the answer was not refused, the tolerance is above 0 and
// the next update, if any, is no earlier than now plus the tolerance. With a day that bound is
// 1,800,086,400: equal passes, 1,800,086,399 does not.
TEST(Tolerance, WarnsOnlyWhileTheStoredCrlIsNotDue)
{
    struct Case {
        const char *what;
        // In order: the answer was refused, a CRL from the URL is stored, and its next update,
        // nullopt where it has none.
        missed_url miss;
        int64_t tolerance;
        bool tolerated;
    } cases[] = {
        {"next update a day and a second ahead", {false, true, now + day + 1}, day, true},
        // Due as DUE=1d says: a next update before now plus the span.
        {"next update exactly the tolerance ahead", {false, true, now + day}, day, true},
        {"next update a second short of it", {false, true, now + day - 1}, day, false},
        {"next update now", {false, true, now}, 1, false},
        {"expired", {false, true, now - 1}, day, false},
        {"no next update: never due", {false, true, std::nullopt}, day, true},
        {"nothing stored from the URL", {false, false, std::nullopt}, day, false},
        {"the answer was refused", {true, true, now + 30 * day}, day, false},
        {"a tolerance of 0 spares nothing", {false, true, now + 30 * day}, 0, false},
        {"nor for a CRL that is never due", {false, true, std::nullopt}, 0, false},
        {"the longest span DUE= takes", {false, true, now + 30 * day}, INT64_C(1) << 52, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(tolerated(c.miss, now, c.tolerance), c.tolerated);
    }
}

} // namespace
