// --status over a small PKI: a root, issuing CAs under it (one revoked by
// the root, one without a CRL, one whose CRL expired, refuted, ahead or
// not verifiable, one with shards, one that renewed its key) and a second
// root without a CRL; leaves good, revoked in the complete CRL or only in
// a delta, held and lifted.  Each leaf is asked through -i and through a
// pattern, as text and as JSON; OpenSSL's verifier, over the same files,
// agrees where it gives an answer.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/cli/json_fields.h"
#include "tests/cli/openssl.h"
#include "tests/support/material.h"
#include "tests/support/run.h"

namespace {

const std::time_t now = std::time(nullptr);

ts::Name name_of(const std::string &cn) { return {{"O", "Example"}, {"CN", cn}}; }
std::string text_of(const std::string &cn) { return "O=Example, CN=" + cn; }

std::shared_ptr<EVP_PKEY> key(int kind) { return ts::key(ts::KeyType::ec, kind); }

std::string time_text(std::time_t t)
{
    char text[32];
    std::tm tm{};
    gmtime_r(&t, &tm);
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return text;
}

// A CA certificate: its name, key and serial, and the CA that issued it.
struct Ca {
    const char *cn;
    int key;
    const char *serial;
    const char *issuer;  // null: self-signed
    bool stored = true;
};

const Ca cas[] = {
    {"Root CA", 10, "01", nullptr},
    {"Issuing CA A", 11, "0A", "Root CA"},
    {"Issuing CA B", 12, "0B", "Root CA"},
    {"Issuing CA C", 13, "0C", "Root CA"},
    {"Issuing CA D", 14, "0D", "Root CA"},
    {"Issuing CA E", 15, "0E", "Root CA", false},
    {"Issuing CA F", 16, "0F", "Root CA"},
    {"Sharded CA", 18, "10", "Root CA"},
    {"Rollover CA", 19, "1A", "Root CA"},
    {"Rollover CA", 20, "1B", "Root CA"},
    {"Issuing CA H", 23, "1D", "Root CA"},
    {"Other Root", 21, "02", nullptr},
    {"Issuing CA G", 22, "1C", "Other Root"},
};

const Ca &ca(const std::string &cn, int key_kind = -1)
{
    for (const Ca &c : cas)
        if (cn == c.cn && (key_kind < 0 || key_kind == c.key))
            return c;
    throw std::logic_error("no CA " + cn);
}

constexpr int key_compromise = 1, ca_compromise = 2, superseded = 4, hold = 6,
              remove_from_crl = 8;

struct Entry {
    const char *serial;
    int reason;
    std::optional<std::time_t> invalidity = {};
};

struct Crl {
    const char *slot;
    const char *ca;
    int key;                       // the CA's key that it answers for
    std::vector<Entry> revoked = {};
    int signer = -1;               // default: the CA's key
    std::optional<int> base = {};  // a delta CRL's base number
    int number = 10;
    std::time_t this_update = now - 3600;
    std::time_t next_update = now + 7 * 86400;
    std::optional<std::string> shard = {};
};

const std::time_t revoked_at = ts::utc(2026, 11, 3, 12, 30);
const std::time_t invalid_from = ts::utc(2026, 11, 2);
const std::string shard_url = "http://crl.example/shard";

const Crl crls[] = {
    {"0", "Root CA", 10, {{"0B", ca_compromise}, {"1B", superseded}}},
    {"1", "Issuing CA A", 11,
     {{"21", key_compromise, invalid_from}, {"23", hold}, {"24", hold}, {"25", remove_from_crl}}},
    {"2", "Issuing CA A", 11, {{"22", superseded}, {"24", remove_from_crl}}, -1, 10, 11},
    {"3", "Issuing CA B", 12},
    {"4", "Issuing CA D", 14, {}, -1, {}, 10, ts::utc(2025, 1, 1), ts::utc(2025, 2, 1)},
    {"5", "Issuing CA E", 15},
    {"6", "Issuing CA F", 16, {}, 17},
    {"7", "Sharded CA", 18, {}, -1, {}, 10, now - 3600, now + 7 * 86400, shard_url + "1.crl"},
    {"8", "Sharded CA", 18, {}, -1, {}, 10, now - 3600, now + 7 * 86400, shard_url + "2.crl"},
    {"9", "Sharded CA", 18, {{"2B", key_compromise}, {"2C", key_compromise}}, -1, {}, 10,
     now - 3600, now + 7 * 86400, shard_url + "3.crl"},
    {"10", "Rollover CA", 19},
    {"11", "Rollover CA", 20, {{"2D", key_compromise}, {"2E", key_compromise}}},
    {"12", "Issuing CA G", 22},
    {"13", "Issuing CA H", 23, {}, -1, {}, 10, now + 86400, now + 8 * 86400},
};

struct Leaf {
    const char *cn;
    const char *serial;
    const char *issuer;
    int issuer_key;
    std::string answer;         // after "SUBJECT (serial N): "
    int status;
    std::optional<int> shard = {};
    bool aki = true;
    // OpenSSL's verifier takes the first certificate of the issuer's name
    // and cannot judge a leaf without a key identifier.
    bool oracle = true;
};

const std::string stamp = time_text(revoked_at);

const Leaf leaves[] = {
    {"Good", "20", "Issuing CA A", 11, "good", 0},
    {"Revoked", "21", "Issuing CA A", 11,
     "revoked " + stamp + " KeyCompromise, invalid since " + time_text(invalid_from), 2},
    {"In delta", "22", "Issuing CA A", 11, "revoked " + stamp + " Superseded", 2},
    {"Held", "23", "Issuing CA A", 11, "revoked " + stamp + " CertificateHold", 2},
    {"Lifted", "24", "Issuing CA A", 11, "good", 0},
    {"Removal in a complete CRL", "25", "Issuing CA A", 11, "good", 0},
    {"Under B", "26", "Issuing CA B", 12,
     "revoked " + stamp + " CACompromise: issuer O=Example, CN=Issuing CA B (serial b)", 2},
    {"Under C", "27", "Issuing CA C", 13, "unknown: no stored CRL covers it", 1},
    {"Under D", "28", "Issuing CA D", 14,
     "unknown: its CRL (slot 4) expired at 2025-02-01T00:00:00Z", 1},
    {"Under E", "29", "Issuing CA E", 15,
     "unknown: its CRL (slot 5) cannot be verified: no certificate of its issuer is in the store",
     1},
    {"Under F", "2A", "Issuing CA F", 16,
     "unknown: its CRL (slot 6) does not verify with its issuer's certificates", 1},
    {"Shard 3", "2B", "Sharded CA", 18, "revoked " + stamp + " KeyCompromise", 2, 3},
    {"Shard 1", "2C", "Sharded CA", 18, "good", 0, 1},
    {"Old key", "2D", "Rollover CA", 19, "good", 0},
    {"New key", "2E", "Rollover CA", 20, "revoked " + stamp + " KeyCompromise", 2},
    // Without a key identifier its signature tells which of the CA's
    // certificates issued it: the one the root revoked.
    {"No key identifier", "31", "Rollover CA", 20,
     "revoked " + stamp + " Superseded: issuer O=Example, CN=Rollover CA (serial 1b)", 2, {},
     false, false},
    {"Under G", "2F", "Issuing CA G", 22,
     "unknown: issuer O=Example, CN=Issuing CA G (serial 1c): no stored CRL covers it", 1},
    {"Under H", "30", "Issuing CA H", 23,
     "unknown: its CRL (slot 13) is not valid before " + time_text(now + 86400), 1},
};

// The report's form of a serial given in hex.
std::string serial_of(std::string hex)
{
    for (char &c : hex)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    while (hex.size() > 1 && hex[0] == '0')
        hex.erase(0, 1);
    return hex;
}

ts::Bytes ca_der(const Ca &c)
{
    ts::CertSpec spec;
    spec.subject = name_of(c.cn);
    spec.key = key(c.key);
    spec.serial_hex = c.serial;
    spec.subject_key_id = ts::key_id(key(c.key));
    if (c.issuer) {
        const Ca &issuer = ca(c.issuer);
        spec.issuer = name_of(issuer.cn);
        spec.signer = key(issuer.key);
        spec.authority_key_id = ts::key_id(key(issuer.key));
    }
    return ts::make_cert_der(spec);
}

ts::Bytes crl_der(const Crl &c)
{
    ts::CrlSpec spec;
    spec.issuer = name_of(c.ca);
    spec.signer = key(c.signer >= 0 ? c.signer : c.key);
    spec.authority_key_id = ts::key_id(key(c.key));
    spec.crl_number_hex = std::to_string(c.number);
    spec.this_update = c.this_update;
    spec.next_update = c.next_update;
    if (c.base)
        spec.delta_hex = std::to_string(*c.base);
    if (c.shard)
        spec.idp = ts::IdpSpec{{*c.shard}};
    // Where a CA publishes delta CRLs its complete CRLs say so (RFC 5280,
    // 5.2.6); OpenSSL's verifier looks for a delta only then.
    if (std::string(c.ca) == "Issuing CA A" && !c.base)
        spec.freshest_urls = {"http://crl.example/a-delta.crl"};
    for (const Entry &e : c.revoked) {
        ts::Revoked r;
        r.serial_hex = e.serial;
        r.date = revoked_at;
        r.reason = e.reason;
        r.invalidity = e.invalidity;
        spec.revoked.push_back(r);
    }
    return ts::make_crl_der(spec);
}

ts::Bytes leaf_der(const Leaf &l)
{
    ts::CertSpec spec;
    spec.subject = name_of(l.cn);
    spec.issuer = name_of(l.issuer);
    spec.key = key(30);
    spec.signer = key(l.issuer_key);
    if (l.aki)
        spec.authority_key_id = ts::key_id(key(l.issuer_key));
    spec.serial_hex = l.serial;
    spec.ca = false;
    if (l.shard)
        spec.crl_urls = {shard_url + std::to_string(*l.shard) + ".crl"};
    return ts::make_cert_der(spec);
}

std::string pem(const ts::Bytes &der, const char *label = "CERTIFICATE")
{
    return ts::to_pem(der, label);
}

std::string file_of(size_t i) { return "leaf" + std::to_string(10 + i) + ".pem"; }

std::string line_of(const Leaf &l)
{
    return text_of(l.cn) + " (serial " + serial_of(l.serial) + "): " + l.answer + "\n";
}

class Status : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const Ca &c : cas)
            if (c.stored)
                store.put_cert(std::string("ca-") + c.serial + ".pem", pem(ca_der(c)));
        for (const Crl &c : crls)
            store.put_crl(c.slot, crl_der(c));
        for (size_t i = 0; i < std::size(leaves); i++)
            store.put_cert(file_of(i), pem(leaf_der(leaves[i])));
    }
    ts::TempStore store;
};

using cli_test::field;
using cli_test::parse;

TEST_F(Status, EachLeafFromAFileAndFromTheStore)
{
    for (const Leaf &l : leaves) {
        SCOPED_TRACE(l.cn);
        const std::string file = ts::temp_file(pem(leaf_der(l)), "leaf.pem").string();
        ts::Result r = ts::run(store, {"--status", "-i", file});
        EXPECT_EQ(r.out, line_of(l));
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, l.status);

        // DER and standard input read alike.
        r = ts::run(store, {"--status", "-i", "-"}, leaf_der(l));
        EXPECT_EQ(r.out, line_of(l));
        EXPECT_EQ(r.status, l.status);

        r = ts::run(store, {"--status", std::string("CN=") + l.cn});
        EXPECT_EQ(r.out, line_of(l));
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, l.status);
    }
}

TEST_F(Status, Json)
{
    struct Expected {
        const char *cn;
        const char *status, *reason, *revocation_date, *invalidity_date, *crl_slot,
            *decided_by;
        bool why;
    } cases[] = {
        {"Good", "good", "null", "null", "null", "1", "null", false},
        {"Revoked", "revoked", "KeyCompromise", "2026-11-03T12:30:00Z", "2026-11-02T00:00:00Z",
         "1", "O=Example, CN=Revoked", false},
        {"In delta", "revoked", "Superseded", "2026-11-03T12:30:00Z", "null", "2",
         "O=Example, CN=In delta", false},
        {"Lifted", "good", "null", "null", "null", "1", "null", false},
        {"Under B", "revoked", "CACompromise", "2026-11-03T12:30:00Z", "null", "0",
         "O=Example, CN=Issuing CA B", false},
        {"Under C", "unknown", "null", "null", "null", "null", "O=Example, CN=Under C", true},
        {"Under D", "unknown", "null", "null", "null", "4", "O=Example, CN=Under D", true},
        {"Under G", "unknown", "null", "null", "null", "null", "O=Example, CN=Issuing CA G",
         true},
    };
    for (const Expected &e : cases) {
        SCOPED_TRACE(e.cn);
        ts::Result r = ts::run(store, {"--json", "--status", std::string("CN=") + e.cn});
        ASSERT_EQ(r.out.find('\n'), r.out.size() - 1) << r.out;
        rapidjson::Document d = parse(r.out);
        for (size_t i = 0; i < std::size(leaves); i++)
            if (std::string(leaves[i].cn) == e.cn) {
                EXPECT_EQ(field(d, "subject"), text_of(e.cn));
                EXPECT_EQ(field(d, "issuer"), text_of(leaves[i].issuer));
                EXPECT_EQ(field(d, "serial"), serial_of(leaves[i].serial));
                EXPECT_EQ(r.status, leaves[i].status);
            }
        EXPECT_EQ(field(d, "status"), e.status);
        EXPECT_EQ(field(d, "reason"), e.reason);
        EXPECT_EQ(field(d, "revocation_date"), e.revocation_date);
        EXPECT_EQ(field(d, "invalidity_date"), e.invalidity_date);
        EXPECT_EQ(field(d, "crl_slot"), e.crl_slot);
        EXPECT_EQ(field(d, "decided_by"), e.decided_by);
        EXPECT_EQ(field(d, "why") != "null", e.why) << field(d, "why");
        EXPECT_EQ(d.MemberCount(), 10u);
    }
}

// A bundle answers for each certificate in its order; one revoked makes
// the status 2 whatever the others are, one unknown among good ones 1.
TEST_F(Status, BundlesAndTheWholeStore)
{
    struct Case {
        std::vector<size_t> leaves;
        int status;
    } bundles[] = {
        {{0, 1, 7}, 2},
        {{7, 0}, 1},
        {{0, 4, 12}, 0},
    };
    for (const Case &c : bundles) {
        std::string bundle, expected;
        for (size_t i : c.leaves) {
            bundle += pem(leaf_der(leaves[i])) + "a bundle may say what comes next\n";
            expected += line_of(leaves[i]);
        }
        bundle += pem("\x05\x00", "OTHER");  // no certificate: passed over
        ts::Result r = ts::run(store, {"--status", "-i", ts::temp_file(bundle).string()});
        EXPECT_EQ(r.out, expected);
        EXPECT_EQ(r.status, c.status);
    }

    // Without patterns every stored certificate that is no CA, in file order.
    std::string all;
    for (const Leaf &l : leaves)
        all += line_of(l);
    ts::Result r = ts::run(store, {"--status"});
    EXPECT_EQ(r.out, all);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 2);

    // A CA asked by name is checked like any certificate; a self-signed
    // one of the store is a trust anchor, outside the path (RFC 5280, 6.1).
    r = ts::run(store, {"--status", "CN=Issuing CA B", "CN=Issuing CA A", "CN=Other Root"});
    EXPECT_EQ(r.out, "O=Example, CN=Other Root (serial 2): good\n"
                     "O=Example, CN=Issuing CA A (serial a): good\n"
                     "O=Example, CN=Issuing CA B (serial b): revoked " + stamp +
                         " CACompromise\n");
    EXPECT_EQ(r.status, 2);
}

TEST_F(Status, NothingToCheck)
{
    struct Case {
        std::vector<std::string> args;
        std::string stdin_bytes, out, err;
    } cases[] = {
        {{"--status", "CN=Nobody"}, "", "", "revstore: no certificate found\n"},
        {{"--status", "-i", "-"}, "", "-: unknown: no certificate can be read from it\n", ""},
        {{"--status", "-i", "-"}, crl_der(crls[0]),
         "-: unknown: no certificate can be read from it\n", ""},
        {{"--status", "-i", "-"}, pem(crl_der(crls[0]), "X509 CRL"),
         "-: unknown: no certificate can be read from it\n", ""},
        {{"--status", "-i", "-"}, pem(leaf_der(leaves[0])) + pem("broken", "CERTIFICATE"),
         "-: unknown: no certificate can be read from it\n", ""},
        {{"--status", "-i", "/nonexistent/leaf.pem"}, "", "",
         "/nonexistent/leaf.pem: No such file or directory\n"},
        {{"--status", "-i", "-", "CN=Good"}, "", "",
         "revstore: --status takes either -i or patterns, not both\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        ts::Result r = ts::run(store, c.args, c.stdin_bytes);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, 1);
    }

    // A store without end entities has nothing to check.
    ts::TempStore empty;
    empty.put_cert("root.pem", pem(ca_der(cas[0])));
    ts::Result r = ts::run(empty, {"--status"});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "revstore: no certificate found\n");
    EXPECT_EQ(r.status, 1);
}

// A CA that renewed its certificate with the same key issues under either:
// the old one revoked as superseded takes nothing from its leaves while
// the new one stands.
TEST(StatusRenewal, AnyCertificateOfTheIssuerMayCarryTheChain)
{
    const Ca old_a{"Issuing CA A", 11, "0A", "Root CA"}, new_a{"Issuing CA A", 11, "AA", "Root CA"};
    for (bool renewed : {true, false}) {
        SCOPED_TRACE(renewed ? "renewed" : "the revoked certificate only");
        ts::TempStore store;
        store.put_cert("root.pem", pem(ca_der(cas[0])));
        store.put_cert("a-old.pem", pem(ca_der(old_a)));
        if (renewed)
            store.put_cert("a-new.pem", pem(ca_der(new_a)));
        Crl root = crls[0];
        root.revoked = {{"0A", superseded}};
        store.put_crl("0", crl_der(root));
        store.put_crl("1", crl_der(crls[1]));
        ts::Result r = ts::run(store, {"--status", "-i", "-"}, leaf_der(leaves[0]));
        EXPECT_EQ(r.out, renewed ? line_of(leaves[0])
                                 : "O=Example, CN=Good (serial 20): revoked " + stamp +
                                       " Superseded: issuer O=Example, CN=Issuing CA A (serial a)\n");
        EXPECT_EQ(r.status, renewed ? 0 : 2);
    }
}

// The answer "revoked" that did not reach standard output is no answer.
TEST_F(Status, AFullStandardOutputIsAFailure)
{
    for (const char *cn : {"Good", "Revoked"}) {
        const std::string cmd = "CERTLIB_DIR='" + store.root().string() + "' LC_ALL=C '" +
                                REVSTORE_BIN + "' --status 'CN=" + cn + "' >/dev/full 2>/dev/null";
        const int status = std::system(cmd.c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 1) << cn;
    }
}

// -d names the CRLs that answered and the chain, on standard error.
TEST_F(Status, DebugTrace)
{
    ts::Result r = ts::run(store, {"-d", "--status", "CN=In delta"});
    EXPECT_EQ(r.out, line_of(leaves[2]));
    EXPECT_EQ(r.err,
              "O=Example, CN=In delta (serial 22): CRL in slot 1 and delta CRL in slot 2, "
              "for all reasons, verified by O=Example, CN=Issuing CA A (serial a)\n"
              "O=Example, CN=In delta (serial 22): issued by O=Example, CN=Issuing CA A (serial a)\n"
              "O=Example, CN=Issuing CA A (serial a): CRL in slot 0, no delta CRL, for all "
              "reasons, verified by O=Example, CN=Root CA (serial 1)\n"
              "O=Example, CN=Issuing CA A (serial a): issued by O=Example, CN=Root CA (serial 1)\n"
              "O=Example, CN=Root CA (serial 1): a self-signed certificate of the store, a trust "
              "anchor: not checked\n");
    r = ts::run(store, {"-d", "--status", "CN=Under E"});
    EXPECT_EQ(r.err,
              "O=Example, CN=Under E (serial 29): passed over: its CRL (slot 5) cannot be "
              "verified: no certificate of its issuer is in the store\n"
              "O=Example, CN=Under E (serial 29): no certificate of its issuer in the store, "
              "where its chain ends\n");
}

// Where OpenSSL's verifier answers at all, over every CA and CRL of the
// store, it answers alike: revoked where revstore says revoked, a verified
// chain where revstore says good.
TEST_F(Status, TheVerifierAgrees)
{
    ASSERT_STRNE(REVSTORE_OPENSSL, "") << "openssl is missing: scripts/deps installs it";
    std::string all_cas, all_crls;
    for (const Ca &c : cas)
        if (c.stored)
            all_cas += pem(ca_der(c));
    for (const Crl &c : crls)
        all_crls += pem(crl_der(c), "X509 CRL");
    const std::string ca_file = ts::temp_file(all_cas, "cas.pem").string();
    const std::string crl_file = ts::temp_file(all_crls, "crls.pem").string();
    for (const Leaf &l : leaves) {
        if (l.status == 1 || !l.oracle)
            continue;
        SCOPED_TRACE(l.cn);
        const std::string leaf = ts::temp_file(pem(leaf_der(l)), "leaf.pem").string();
        const auto [status, said] = cli_test::openssl(
            {"verify", "-CAfile", ca_file, "-CRLfile", crl_file, "-crl_check_all",
             "-extended_crl", "-use_deltas", leaf});
        EXPECT_EQ(said.find("certificate revoked") != std::string::npos, l.status == 2) << said;
        EXPECT_EQ(status == 0, l.status == 0) << said;
    }
}

} // namespace
