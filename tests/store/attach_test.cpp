// Which stored CRL a certificate gets.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/store/helpers.h"

namespace {

using namespace store_test;

const ts::Name ca_name = {{"O", "Example Org"}, {"CN", "Example CA"}};

struct StoredCrl {
    const char *slot;
    int signer;     // key kind
    int day;        // this update: day of January 2025
    // Matches the CN in ca_name; any other value makes the CRL another issuer's.
    const char *cn = "Example CA";
    bool delta = false;
};

struct Case {
    const char *what;
    std::vector<StoredCrl> crls;
    // Key kinds, one certificate for each. When empty, the store has no certificate to check a
    // CRL's signature against.
    std::vector<int> issuer_keys;  // certificates of the issuer in certs/
    const char *attached;          // slot, or "" for none
    bool issuer_signs_crls = true; // the key usage of the issuer's certificates
};

// Slots compare as numbers: in the second row 10 beats 9, which would win as text. In the last row
// day 9 is signed by key 1 and fails against the issuer's key 0, so the choice falls to slot 2 of
// day 2 over slot 1 of day 1.
const Case cases[] = {
    {"the latest this-update wins over the slot",
     {{"0", 0, 2}, {"1", 0, 1}}, {0}, "0"},
    {"then the highest slot",
     {{"3", 0, 5}, {"10", 0, 5}, {"9", 0, 5}}, {0}, "10"},
    {"a CRL signed by another key is passed over",
     {{"0", 1, 9}, {"1", 0, 1}}, {0}, "1"},
    {"only CRLs signed by another key: none",
     {{"0", 1, 9}}, {0}, ""},
    {"without the issuer's certificate the name decides",
     {{"0", 1, 9}, {"1", 0, 1}}, {}, "0"},
    {"any of the issuer's certificates may have signed",
     {{"0", 2, 9}, {"1", 0, 1}}, {0, 2}, "0"},
    {"a CRL of another issuer is no candidate",
     {{"0", 0, 9, "Other CA"}}, {}, ""},
    {"a CRL whose issuer only contains the name is no candidate",
     {{"0", 0, 9, "Example CA 2"}}, {}, ""},
    {"a delta CRL is passed over, however recent",
     {{"0", 0, 1}, {"1", 0, 9, "Example CA", true}}, {0}, "0"},
    {"only delta CRLs: none",
     {{"0", 0, 9, "Example CA", true}}, {}, ""},
    {"an issuer that may not sign CRLs vouches for none",
     {{"0", 0, 9}}, {0}, "", false},
    {"a refuted CRL stands behind an older verified one",
     {{"0", 1, 9}, {"1", 0, 1}, {"2", 0, 2}}, {0}, "2"},
};

TEST(Attach, ChoiceTable)
{
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        OpenStore s;
        for (const StoredCrl &crl : c.crls) {
            ts::CrlSpec spec;
            spec.issuer = {{"O", "Example Org"}, {"CN", crl.cn}};
            spec.signer = ts::key(ts::KeyType::ec, crl.signer);
            spec.this_update = ts::utc(2025, 1, crl.day);
            if (crl.delta)
                spec.delta_hex = "01";
            s.dir().put_crl(crl.slot, ts::make_crl_der(spec));
        }
        // The certificates share one subject and differ in key. Keys {0, 2} give ca0.pem with key
        // 0 and ca1.pem with key 2: the file name carries the index, not the key.
        for (size_t i = 0; i < c.issuer_keys.size(); i++) {
            ts::CertSpec ca;
            ca.subject = ca_name;
            ca.key = ts::key(ts::KeyType::ec, c.issuer_keys[i]);
            ca.crl_sign = c.issuer_signs_crls;
            s.dir().put_cert("ca" + std::to_string(i) + ".pem",
                             ts::to_pem(ts::make_cert_der(ca), "CERTIFICATE"));
        }
        ts::CertSpec leaf;
        leaf.subject = {{"CN", "Leaf"}};
        leaf.issuer = ca_name;
        leaf.key = ts::key(ts::KeyType::ec, 3);
        // Key 0 signs the leaf in every row, even where the attached CRL is signed by key 2: a CRL
        // need not share the certificate's signing key, only its issuer.
        leaf.signer = ts::key(ts::KeyType::ec, 0);
        leaf.ca = false;
        s.dir().put_cert("leaf.der", ts::make_cert_der(leaf));
        ASSERT_EQ(s.init(), 0);

        // This walk has to come before the identity check below, which looks for the attached
        // record among those it collected.
        certlib_iterate_crls(see_crl);
        Spec spec({"CN=Leaf"});
        // The issuer's certificates lie in the same store, so the search is narrowed to the leaf
        // and must give exactly one.
        certlib_find_cert_spec(spec.get(), see_cert);
        ASSERT_EQ(seen().certs.size(), 1u);
        crl_entry *attached = seen().certs[0]->crl;
        // A null pointer becomes "", the table's mark for no CRL.
        EXPECT_EQ(attached ? std::string(attached->slot) : "", c.attached);
        if (attached) {
            // The very record of the CRL walk, not a copy.
            EXPECT_NE(std::find(seen().crls.begin(), seen().crls.end(), attached),
                      seen().crls.end());
        }
    }
}

// SLOT= on a certificate goes by its attached CRL.
TEST(Attach, SlotPatternSelectsCertificatesByTheirCrl)
{
    OpenStore s;
    ts::CrlSpec crl;
    crl.issuer = ca_name;
    s.dir().put_crl("4", ts::make_crl_der(crl));
    // No issuer certificate is stored here, so the matching issuer name alone is enough to attach
    // slot 4 to this leaf.
    ts::CertSpec leaf;
    leaf.subject = {{"CN", "Leaf"}};
    leaf.issuer = ca_name;
    s.dir().put_cert("leaf.pem", ts::make_cert_der(leaf));
    ts::CertSpec other;
    other.subject = {{"CN", "Unrelated"}};
    s.dir().put_cert("other.pem", ts::make_cert_der(other));
    ASSERT_EQ(s.init(), 0);

    Spec spec({"SLOT=4"});
    certlib_find_cert_spec(spec.get(), see_cert);
    ASSERT_EQ(seen().certs.size(), 1u);
    EXPECT_STREQ(xtk_x509_cert_subject(seen().certs[0]->cert), "CN=Leaf");

    // Drops the first search's result, so that the count below is of the second search alone.
    seen() = Seen{};
    // The second list excludes: with no pattern to select by, every certificate qualifies except
    // those whose CRL is in slot 4, which leaves the unrelated one.
    Spec protect({}, {"SLOT=4"});
    certlib_find_cert_spec(protect.get(), see_cert);
    ASSERT_EQ(seen().certs.size(), 1u);
    EXPECT_STREQ(xtk_x509_cert_subject(seen().certs[0]->cert), "CN=Unrelated");
}

} // namespace
