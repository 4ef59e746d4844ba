// Expiry and supersession of stored CRLs.
#include <gtest/gtest.h>

#include <ctime>
#include <optional>

#include "platform/store/facts.h"
#include "tests/store/helpers.h"

namespace {

using namespace store_test;

// The bound is strict: a CRL still counts as unexpired in the very second of its next update and
// expires one second later, so the test probes next - 1, next and next + 1.
TEST(Facts, ExpiredOnlyAfterTheNextUpdate)
{
    const std::time_t next = ts::utc(2025, 3, 1, 12);
    ts::CrlSpec spec;
    spec.this_update = ts::utc(2025, 2, 1);
    spec.next_update = next;
    auto crl = decode_crl(ts::make_crl_der(spec), "0");
    EXPECT_FALSE(certlib::is_expired(crl->crl.get(), next - 1));
    EXPECT_FALSE(certlib::is_expired(crl->crl.get(), next));
    EXPECT_TRUE(certlib::is_expired(crl->crl.get(), next + 1));

    // The same spec is reused, with next_update still set from above; the flag is what makes this
    // CRL timeless. The LL suffix keeps the product in 64 bits, since 3,153,600,000 seconds do not
    // fit a 32-bit int.
    spec.no_next_update = true;
    auto timeless = decode_crl(ts::make_crl_der(spec), "1");
    EXPECT_FALSE(certlib::is_expired(timeless->crl.get(), next + 100 * 365 * 86400LL));
}

struct Crl {
    const char *cn;
    std::optional<const char *> number;  // CRL number, hex
    int hour;                            // this update: hour of 2025-01-01
    bool delta;
    bool superseded;
};

// The position of a CRL in crls also becomes its slot, so the order within a row matters wherever
// numbers and times tie.
struct Case {
    const char *what;
    std::vector<Crl> crls;
};

// The numbers are picked so that a wrong comparison shows: as text "ff" sorts after "0100", though
// 255 is less than 256, and the 16-byte pair differs only in its last byte, beyond what a 64-bit
// integer holds.
const Case cases[] = {
    {"alone: current", {{"A", {}, 1, false, false}}},
    {"a higher number, whatever the times",
     {{"A", "01", 9, false, true}, {"A", "02", 1, false, false}}},
    {"numbers compare as integers",
     {{"A", "ff", 9, false, true}, {"A", "0100", 1, false, false}}},
    {"numbers of any size",
     {{"A", "0102030405060708090a0b0c0d0e0f10", 0, false, false},
      {"A", "0102030405060708090a0b0c0d0e0f0f", 5, false, true}}},
    {"equal numbers: the later this-update",
     {{"A", "03", 9, false, false}, {"A", "03", 1, false, true}}},
    {"without numbers the later this-update",
     {{"A", {}, 1, false, true}, {"A", {}, 9, false, false}, {"A", {}, 5, false, true}}},
    {"a number on one side only: the times decide",
     {{"A", "09", 1, false, true}, {"A", {}, 9, false, false}}},
    {"equal times without numbers: the later slot",
     {{"A", {}, 4, false, true}, {"A", {}, 4, false, false}}},
    {"exact duplicates: all but the last slot",
     {{"A", "02", 4, false, true}, {"A", "02", 4, false, true}, {"A", "02", 4, false, false}}},
    // The case that two rules once judged apart: 6 is newer than 5 however
    // the times lie.
    {"a higher number with an earlier this-update",
     {{"A", "06", 1, false, false}, {"A", "05", 2, false, true}}},
    {"complete and delta CRLs never supersede each other",
     {{"A", "01", 1, false, true}, {"A", "02", 2, false, false},
      {"A", "03", 3, true, false}}},
    {"delta CRLs supersede delta CRLs",
     {{"A", "03", 3, true, true}, {"A", "04", 4, true, false}, {"A", "01", 5, false, false}}},
    {"other issuers do not count, whole names only",
     {{"A", "01", 1, false, false}, {"B", "02", 2, false, false},
      {"A 2", "03", 3, false, false}}},
    // 06 supersedes 05, the later unnumbered one supersedes 06, and 05,
    // the latest, supersedes the unnumbered one: 05 stays.
    {"in a circle the latest this-update stays",
     {{"A", "05", 20, false, false}, {"A", {}, 10, false, true},
      {"A", "06", 1, false, true}}},
};

TEST(Facts, SupersededTable)
{
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each CRL lives in its own heap object, so the entry pointers collected below stay valid
        // when this vector grows.
        std::vector<std::unique_ptr<DecodedCrl>> crls;
        std::vector<const crl_entry *> entries;
        for (const Crl &crl : c.crls) {
            ts::CrlSpec spec;
            spec.issuer = {{"O", "Example Org"}, {"CN", crl.cn}};
            spec.this_update = ts::utc(2025, 1, 1, crl.hour);
            if (crl.number)
                spec.crl_number_hex = *crl.number;
            if (crl.delta)
                spec.delta_hex = "01";
            // The slot is the size before the push, so the first CRL gets "0", the second "1" and
            // so on.
            crls.push_back(decode_crl(ts::make_crl_der(spec), std::to_string(crls.size())));
            entries.push_back(&crls.back()->entry);
        }
        // The facts are built only once all entries of the row are collected, because whether one
        // CRL is superseded depends on the others.
        certlib::Facts facts(ts::utc(2025, 6, 1), entries);
        for (size_t i = 0; i < c.crls.size(); i++)
            EXPECT_EQ(facts.superseded(*entries[i]), c.crls[i].superseded) << "CRL " << i;
    }
}

} // namespace
