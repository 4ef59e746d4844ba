// The revocation engine over small stores: a root (the anchor), a CA it
// issued and a leaf of the CA, with the CA's CRLs varied.  Each case
// checks the leaf's answer and what the engine says it consulted.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/store/helpers.h"

namespace {

using namespace store_test;

const ts::Name root_name = {{"O", "Example Org"}, {"CN", "Root"}};
const ts::Name ca_name = {{"O", "Example Org"}, {"CN", "CA"}};
const char oid[] = "1.3.6.1.4.1.55555.9";

// ReasonFlags as IdpSpec takes them: keyCompromise and cACompromise, and
// every other reason but certificateHold.
constexpr int compromise = 0x60, others_but_hold = 0x801d;

struct Listed {
    std::string serial;
    std::optional<int> reason;
};

struct CaCrl {
    int signer = 1;                   // the key; 1 is the CA's own
    std::optional<int> reasons;       // onlySomeReasons
    std::vector<Listed> listed;
    bool critical = false;            // an unknown critical extension
};

struct Case {
    const char *what;
    std::vector<CaCrl> crls;
    bool other_key_cert = false;      // a certificate of the CA's name, key 3
    std::vector<Listed> root_lists;   // what the root's CRL lists
    certlib_answer answer;
    certlib_why why;
    int consulted_reasons;            // of the leaf's CRLs that were used
};

constexpr int key_compromise = 1, hold = 6;
constexpr certlib_answer good = certlib_answer::good, revoked = certlib_answer::revoked,
                         unknown = certlib_answer::unknown;

const Case cases[] = {
    {"one CRL that does not list it", {{}}, false, {}, good, certlib_why::none,
     certlib_all_reasons},
    {"the partition that lists it answers, whatever the other says",
     {{1, compromise, {{"2a", key_compromise}}}, {1, others_but_hold | 0x02, {}}}, false, {},
     revoked, certlib_why::none, certlib_all_reasons},
    {"partitions that leave certificateHold uncovered",
     {{1, compromise, {}}, {1, others_but_hold, {}}}, false, {}, unknown, certlib_why::reasons,
     certlib_all_reasons & ~XTK_REASON_CERTIFICATE_HOLD},
    {"a final reason wins over a hold of the same serial, in either order",
     {{1, {}, {{"2a", hold}, {"2a", key_compromise}}}}, false, {}, revoked, certlib_why::none,
     certlib_all_reasons},
    {"a CRL with a critical extension is not used", {{1, {}, {{"2a", key_compromise}}, true}},
     false, {}, unknown, certlib_why::critical, 0},
    {"another key of the CA's name signs its CRL", {{3, {}, {{"2a", key_compromise}}}}, true, {},
     revoked, certlib_why::none, certlib_all_reasons},
    {"that signer revoked by the root", {{3, {}, {}}}, true, {{"03", key_compromise}}, unknown,
     certlib_why::signer_revoked, 0},
};

ts::Bytes cert_pem(const ts::Name &subject, const ts::Name &issuer, int key, int signer,
                   const char *serial, bool ca = true)
{
    ts::CertSpec spec;
    spec.subject = subject;
    spec.issuer = issuer;
    spec.key = ts::key(ts::KeyType::ec, key);
    spec.signer = ts::key(ts::KeyType::ec, signer);
    spec.serial_hex = serial;
    spec.ca = ca;
    spec.subject_key_id = ts::key_id(spec.key);
    spec.authority_key_id = ts::key_id(spec.signer);
    return ts::to_pem(ts::make_cert_der(spec), "CERTIFICATE");
}

ts::Bytes crl_der(const ts::Name &issuer, int signer, const std::vector<Listed> &listed,
                  std::optional<int> reasons = {}, bool critical = false)
{
    ts::CrlSpec spec;
    spec.issuer = issuer;
    spec.signer = ts::key(ts::KeyType::ec, signer);
    spec.authority_key_id = ts::key_id(spec.signer);
    spec.crl_number_hex = "01";
    if (reasons)
        spec.idp = ts::IdpSpec{{}, false, false, false, false, reasons};
    if (critical)
        spec.extra.push_back({oid, true, ts::der_null()});
    for (const Listed &l : listed) {
        ts::Revoked r;
        r.serial_hex = l.serial;
        r.reason = l.reason;
        spec.revoked.push_back(r);
    }
    return ts::make_crl_der(spec);
}

// The leaf's answer in a store of the case, its CRLs in the slots' order
// given.
certlib_status_graph run_case(const Case &c, bool reversed, OpenStore &s)
{
    s.dir().put_cert("root.pem", cert_pem(root_name, root_name, 0, 0, "01"));
    s.dir().put_cert("ca.pem", cert_pem(ca_name, root_name, 1, 0, "02"));
    if (c.other_key_cert)
        s.dir().put_cert("ca-crls.pem", cert_pem(ca_name, root_name, 3, 0, "03", false));
    std::vector<ts::Bytes> crls = {crl_der(root_name, 0, c.root_lists)};
    for (const CaCrl &crl : c.crls)
        crls.push_back(crl_der(ca_name, crl.signer, crl.listed, crl.reasons, crl.critical));
    if (reversed)
        std::reverse(crls.begin(), crls.end());
    for (size_t i = 0; i < crls.size(); i++)
        s.dir().put_crl(std::to_string(i), crls[i]);
    EXPECT_EQ(s.init(), 0);
    static std::vector<std::unique_ptr<DecodedCert>> keep;
    ts::CertSpec leaf;
    leaf.subject = {{"CN", "Leaf"}};
    leaf.issuer = ca_name;
    leaf.key = ts::key(ts::KeyType::ec, 2);
    leaf.signer = ts::key(ts::KeyType::ec, 1);
    leaf.serial_hex = "2a";
    leaf.ca = false;
    leaf.authority_key_id = ts::key_id(leaf.signer);
    std::unique_ptr<DecodedCert> decoded = decode_cert(ts::make_cert_der(leaf));
    const xtk_x509_cert *cert = decoded->cert.get();
    certlib_status_graph g = certlib_revocation_status(&cert, 1);
    // The graph points at the certificate: held to the end of the run.
    keep.push_back(std::move(decoded));
    return g;
}

TEST(Engine, Table)
{
    start_toolkit();
    for (const Case &c : cases) {
        for (bool reversed : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (reversed ? ", slots reversed" : ""));
            OpenStore s;
            const certlib_status_graph g = run_case(c, reversed, s);
            ASSERT_EQ(g.asked.size(), 1u);
            const certlib_status_node &leaf = g.nodes[g.asked[0]];
            EXPECT_EQ(leaf.result.kind, c.answer);
            EXPECT_EQ(leaf.result.why, c.why);
            if (c.why == certlib_why::reasons) {
                EXPECT_EQ(leaf.result.missing, XTK_REASON_CERTIFICATE_HOLD);
            }
            if (c.why == certlib_why::critical) {
                EXPECT_EQ(leaf.result.oid, oid);
            }
            int used = 0;
            for (const certlib_consulted &k : leaf.consulted) {
                if (k.unusable != certlib_why::none)
                    continue;
                used |= k.reasons;
                // The signer named is the certificate that verified it.
                ASSERT_NE(k.signer, nullptr);
                EXPECT_EQ(xtk_x509_cert_subject_form(k.signer),
                          xtk_x509_cert_issuer_form(leaf.cert));
            }
            EXPECT_EQ(used, c.consulted_reasons);
            // The root is the anchor, outside the path, and not checked.
            ASSERT_EQ(leaf.issuers.size(), 1u);
            const certlib_status_node &ca = g.nodes[leaf.issuers[0]];
            ASSERT_EQ(ca.issuers.size(), 1u);
            const certlib_status_node &root = g.nodes[ca.issuers[0]];
            EXPECT_TRUE(root.anchor);
            EXPECT_TRUE(root.consulted.empty());
            EXPECT_FALSE(ca.anchor);
        }
    }
}

} // namespace
