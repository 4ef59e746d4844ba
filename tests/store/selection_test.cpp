// The selection that one call hands over, and the standing it tells of
// each CRL: the same as the patterns say, and worked out only when asked.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/store/store_state.h"
#include "tests/store/helpers.h"

namespace {

using namespace store_test;

const ts::Name ca_name = {{"O", "Example Org"}, {"CN", "Example CA"}};

// A store of one issuer whose certificate is stored: an older complete CRL,
// the current one, a delta on it, one its certificate refutes, one expired
// of another issuer without a certificate; and a leaf of the issuer.
void fill(const ts::TempStore &dir)
{
    struct Crl {
        const char *slot;
        const char *number;
        int signer;
        const char *delta_base = nullptr;
        const char *cn = "Example CA";
        int day = 2;
        bool expired = false;
    } crls[] = {
        {"0", "01", 0, nullptr, "Example CA", 1},
        {"1", "02", 0},
        {"2", "03", 0, "02"},
        {"3", "09", 1},
        {"4", "01", 0, nullptr, "Other CA", 1, true},
    };
    for (const Crl &c : crls) {
        ts::CrlSpec spec;
        spec.issuer = {{"O", "Example Org"}, {"CN", c.cn}};
        spec.signer = ts::key(ts::KeyType::ec, c.signer);
        spec.crl_number_hex = c.number;
        if (c.delta_base)
            spec.delta_hex = c.delta_base;
        spec.this_update = ts::utc(2025, 1, c.day);
        spec.next_update = c.expired ? ts::utc(2025, 1, 5) : ts::utc(2049, 1, 1);
        dir.put_crl(c.slot, ts::make_crl_der(spec));
    }
    ts::CertSpec ca;
    ca.subject = ca_name;
    dir.put_cert("ca.pem", ts::to_pem(ts::make_cert_der(ca), "CERTIFICATE"));
    ts::CertSpec leaf;
    leaf.subject = {{"CN", "Leaf"}};
    leaf.issuer = ca_name;
    leaf.key = ts::key(ts::KeyType::ec, 2);
    leaf.signer = ts::key(ts::KeyType::ec, 0);
    leaf.ca = false;
    dir.put_cert("leaf.pem", ts::to_pem(ts::make_cert_der(leaf), "CERTIFICATE"));
}

std::vector<std::string> selected_slots(const char *pattern)
{
    const Spec spec({pattern});
    return slots_of(certlib_select(certlib_of::crls, spec.get()).crls);
}

TEST(StoreSelection, StandingIsWhatThePatternsSay)
{
    OpenStore s;
    fill(s.dir());
    ASSERT_EQ(s.init(), 0);
    const certlib_selection all = certlib_select(certlib_of::crls, nullptr);
    ASSERT_EQ(slots_of(all.crls), (std::vector<std::string>{"0", "1", "2", "3", "4"}));
    struct Expected {
        const char *verified;
        bool superseded, expired, current, delta;
    } expected[] = {
        {"yes", true, false, false, false},
        {"yes", false, false, true, false},
        {"yes", false, false, true, true},
        {"no", false, false, false, false},
        {"unknown", false, true, true, false},
    };
    auto has = [](const std::vector<std::string> &slots, const char *slot) {
        return std::find(slots.begin(), slots.end(), slot) != slots.end();
    };
    for (size_t i = 0; i < all.crls.size(); i++) {
        const crl_entry &crl = *all.crls[i];
        SCOPED_TRACE(crl.slot);
        const certlib_standing got = all.standing(crl);
        const Expected &want = expected[i];
        EXPECT_STREQ(certlib_verified_text(got.verified), want.verified);
        EXPECT_EQ(got.superseded, want.superseded);
        EXPECT_EQ(got.expired, want.expired);
        EXPECT_EQ(got.current, want.current);
        EXPECT_EQ(got.scope.delta, want.delta);
        EXPECT_EQ(got.scope.issuer == all.standing(*all.crls[1]).scope.issuer, i != 4);
        // One rule: the patterns select by the same judgement.
        EXPECT_EQ(has(selected_slots(("VERIFIED=" + std::string(want.verified)).c_str()),
                      crl.slot),
                  true);
        EXPECT_EQ(has(selected_slots("SUPERSEDED=yes"), crl.slot), got.superseded);
        EXPECT_EQ(has(selected_slots("EXPIRED=yes"), crl.slot), got.expired);
        EXPECT_EQ(has(selected_slots("DELTA=yes"), crl.slot), got.scope.delta);
    }
}

// Certificates come with the CRL that covers them, judged by the same
// facts as the stored CRLs.
TEST(StoreSelection, CertificatesComeWithTheirCrl)
{
    OpenStore s;
    fill(s.dir());
    ASSERT_EQ(s.init(), 0);
    const Spec spec({"Leaf"});
    const certlib_selection leaf = certlib_select(certlib_of::certs, spec.get());
    ASSERT_EQ(leaf.certs.size(), 1u);
    ASSERT_NE(leaf.certs[0]->crl, nullptr);
    EXPECT_STREQ(leaf.certs[0]->crl->slot, "1");
    const certlib_standing standing = leaf.standing(*leaf.certs[0]->crl);
    EXPECT_TRUE(standing.current);
    EXPECT_EQ(standing.verified, CERTLIB_VERIFIED);
    EXPECT_TRUE(leaf.crls.empty());
}

// CRLs from outside: without patterns the stored CRLs are read only once a
// standing is asked for, and then a stored CRL supersedes an older one.
TEST(StoreSelection, CrlsFromOutsideReadTheStoreWhenAsked)
{
    OpenStore s;
    fill(s.dir());
    ASSERT_EQ(s.init(), 0);
    ts::CrlSpec older;
    older.issuer = ca_name;
    older.crl_number_hex = "01";
    older.this_update = ts::utc(2025, 1, 1);
    std::unique_ptr<DecodedCrl> outside = decode_crl(ts::make_crl_der(older), "file");
    const certlib_selection among = certlib_select_among(&outside->entry, 1, nullptr);
    ASSERT_EQ(among.crls.size(), 1u);
    EXPECT_FALSE(certlib::store().crls_loaded);
    const certlib_standing standing = among.standing(*among.crls[0]);
    EXPECT_TRUE(certlib::store().crls_loaded);
    EXPECT_TRUE(standing.superseded);
    EXPECT_EQ(standing.verified, CERTLIB_VERIFIED);

    const Spec superseded({"SUPERSEDED=no"});
    EXPECT_TRUE(certlib_select_among(&outside->entry, 1, superseded.get()).crls.empty());
}

} // namespace
