// Signatures checked against the store's certificates: on adding, by
// VERIFIED=, and in what a certificate gets attached; one rule for which
// CRL is newer.
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "tests/cli/openssl.h"
#include "tests/support/material.h"
#include "tests/support/run.h"

namespace {

const char refused[] =
    "revstore: no certificate of the CRL's issuer in the store vouches for its "
    "signature; nothing stored.\n";

ts::Name name_of(const std::string &cn) { return {{"O", "Example Org"}, {"CN", cn}}; }
std::string text_of(const std::string &cn) { return "O=Example Org, CN=" + cn; }

// The issuers of the store: one that may sign CRLs, one whose key usage
// leaves CRL signing out, one without a key usage extension, and one
// without any certificate.  Each has a leaf certificate.
struct Issuer {
    const char *cn;
    int key;
    bool has_cert;
    bool ca;        // with key usage
    bool crl_sign;
};
const Issuer issuers[] = {
    {"Example CA", 0, true, true, true},
    {"No CRL Signing CA", 2, true, true, false},
    {"Plain Key CA", 3, true, false, true},
    {"Lonely CA", 1, false, true, true},
};

void put_certificates(const ts::TempStore &store)
{
    for (const Issuer &i : issuers) {
        if (i.has_cert) {
            ts::CertSpec ca;
            ca.subject = name_of(i.cn);
            ca.key = ts::key(ts::KeyType::ec, i.key);
            ca.ca = i.ca;
            ca.crl_sign = i.crl_sign;
            store.put_cert(std::string(i.cn) + ".pem",
                           ts::to_pem(ts::make_cert_der(ca), "CERTIFICATE"));
        }
        ts::CertSpec leaf;
        leaf.subject = {{"CN", std::string("Leaf of ") + i.cn}};
        leaf.issuer = name_of(i.cn);
        leaf.key = ts::key(ts::KeyType::ec, 5);
        leaf.signer = ts::key(ts::KeyType::ec, i.key);
        leaf.ca = false;
        store.put_cert(std::string("leaf of ") + i.cn + ".der", ts::make_cert_der(leaf));
    }
}

ts::Bytes crl_of(const std::string &cn, int key)
{
    ts::CrlSpec spec;
    spec.issuer = name_of(cn);
    spec.signer = ts::key(ts::KeyType::ec, key);
    ts::Revoked r;
    r.serial_hex = "0BADC0DE";
    spec.revoked.push_back(r);
    return ts::make_crl_der(spec);
}

// The last byte belongs to the signature value.
ts::Bytes flip_signature(ts::Bytes der)
{
    der.back() = static_cast<char>(der.back() ^ 0x01);
    return der;
}

ts::Bytes change_serial(ts::Bytes der)
{
    const std::string serial("\x0b\xad\xc0\xde", 4);
    der.replace(der.find(serial), serial.size(), std::string("\x0b\xad\xc0\xdf", 4));
    return der;
}

struct TrustCase {
    const char *what;
    const char *issuer;
    ts::Bytes crl;
    const char *verified;  // yes, no or unknown
};

std::vector<TrustCase> trust_cases()
{
    const ts::Bytes genuine = crl_of("Example CA", 0);
    return {
        {"genuine", "Example CA", genuine, "yes"},
        {"signature byte flipped", "Example CA", flip_signature(genuine), "no"},
        {"revoked serial changed after signing", "Example CA", change_serial(genuine), "no"},
        {"signed by another key under the same name", "Example CA", crl_of("Example CA", 4), "no"},
        {"issuer without certificate", "Lonely CA", crl_of("Lonely CA", 1), "unknown"},
        {"issuer certificate without CRL signing", "No CRL Signing CA",
         crl_of("No CRL Signing CA", 2), "no"},
        {"issuer certificate without key usage", "Plain Key CA", crl_of("Plain Key CA", 3),
         "yes"},
    };
}

std::string der_length(size_t n)
{
    if (n < 0x80)
        return std::string(1, static_cast<char>(n));
    std::string bytes;
    for (; n > 0; n >>= 8)
        bytes.insert(bytes.begin(), static_cast<char>(n & 0xff));
    return static_cast<char>(0x80 | bytes.size()) + bytes;
}

// The length of the element that starts at offset at, header included.
size_t element_size(const std::string &der, size_t at)
{
    const unsigned char first = static_cast<unsigned char>(der[at + 1]);
    if (first < 0x80)
        return 2 + first;
    size_t length = 0;
    for (size_t i = 0; i < (first & 0x7f); i++)
        length = length << 8 | static_cast<unsigned char>(der[at + 2 + i]);
    return 2 + (first & 0x7f) + length;
}

// The CRL signed again under key, with the algorithm inside its signed
// part made ecdsa-with-SHA384 while the one outside stays
// ecdsa-with-SHA256, as the signature is: the two differ, which libcrypto's
// check of a CRL lets pass.
ts::Bytes with_other_inner_algorithm(const ts::Bytes &der, int key)
{
    const size_t header = der[1] & 0x80 ? 2 + (der[1] & 0x7f) : 2;
    std::string tbs = der.substr(header, element_size(der, header));
    const std::string outer = der.substr(header + tbs.size(),
                                         element_size(der, header + tbs.size()));
    const std::string sha256 = "\x06\x08\x2a\x86\x48\xce\x3d\x04\x03\x02";
    const size_t at = tbs.find(sha256);
    EXPECT_NE(at, std::string::npos);
    tbs[at + sha256.size() - 1] = '\x03';
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(),
                                                               EVP_MD_CTX_free);
    size_t size = 0;
    const auto *bytes = reinterpret_cast<const unsigned char *>(tbs.data());
    EXPECT_EQ(EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr,
                                 ts::key(ts::KeyType::ec, key).get()),
              1);
    EXPECT_EQ(EVP_DigestSign(ctx.get(), nullptr, &size, bytes, tbs.size()), 1);
    std::string signature(size, '\0');
    EXPECT_EQ(EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char *>(signature.data()),
                             &size, bytes, tbs.size()),
              1);
    signature.resize(size);
    const std::string bits = "\x03" + der_length(size + 1) + std::string(1, '\0') + signature;
    const std::string content = tbs + outer + bits;
    return "\x30" + der_length(content.size()) + content;
}

// RFC 5280, 5.1.1.2: the two algorithm identifiers of a CRL must be equal.
// A CRL whose are not is refuted by its issuer's certificate, although the
// verifier of libcrypto takes its signature.
TEST(Trust, AlgorithmsThatDifferVouchForNothing)
{
    ASSERT_STRNE(REVSTORE_OPENSSL, "") << "openssl is missing: scripts/deps installs it";
    ts::TempStore store;
    put_certificates(store);
    const ts::Bytes crl = with_other_inner_algorithm(crl_of("Example CA", 0), 0);
    ts::CertSpec ca;
    ca.subject = name_of("Example CA");
    ca.key = ts::key(ts::KeyType::ec, 0);
    const auto accepted = cli_test::openssl(
        {"crl", "-inform", "DER", "-noout", "-in", ts::temp_file(crl, "mixed.crl").string(),
         "-CAfile", ts::temp_file(ts::to_pem(ts::make_cert_der(ca), "CERTIFICATE"), "ca.pem")
                        .string()});
    EXPECT_EQ(accepted, (std::pair<int, std::string>{0, "verify OK\n"}));

    ts::Result r = ts::run(store, {"-a"}, crl);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, refused);
    store.put_crl("0", crl);
    r = ts::run(store, {"-l", "VERIFIED=no"});
    EXPECT_EQ(r.out, "0 ) CRL: " + text_of("Example CA") + "\n");
}

TEST(Trust, AddRefusesWhatTheIssuersCertificatesRefute)
{
    for (const TrustCase &c : trust_cases()) {
        for (bool pem : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (pem ? ", PEM" : ", BER"));
            ts::TempStore store;
            put_certificates(store);
            ts::Result r = ts::run(store, {"-a"}, pem ? ts::to_pem(c.crl, "X509 CRL") : c.crl);
            bool stored = std::string(c.verified) != "no";
            EXPECT_EQ(r.status, stored ? 0 : 1);
            EXPECT_EQ(r.out, "");
            // A key that may not sign CRLs is named as such (RFC 5280, 4.2.1.3).
            const bool without_right = std::string(c.issuer) == "No CRL Signing CA";
            EXPECT_EQ(r.err, stored          ? ""
                             : without_right ? "revstore: the CRL verifies only with a "
                                               "certificate of its issuer whose key usage does "
                                               "not allow signing CRLs; nothing stored.\n"
                                             : refused);
            EXPECT_EQ(store.slots(), stored ? std::vector<std::string>{"0"}
                                            : std::vector<std::string>{});
        }
    }
}

TEST(Trust, VerifiedOfStoredCrlsAndThroughCertificates)
{
    const std::vector<std::string> states = {"yes", "no", "unknown"};
    for (const TrustCase &c : trust_cases()) {
        SCOPED_TRACE(c.what);
        ts::TempStore store;
        put_certificates(store);
        // Behind the tool's back, as a copy into crls/ would do.
        store.put_crl("0", c.crl);
        const std::string line = "0 ) CRL: " + text_of(c.issuer) + "\n";
        for (const std::string &state : states) {
            SCOPED_TRACE(state);
            ts::Result r = ts::run(store, {"-l", "VERIFIED=" + state});
            // Nothing else matches in either phase: a certificate goes by
            // its attached CRL, and a refuted CRL is attached to none.
            bool listed = state == c.verified;
            EXPECT_EQ(r.status, listed ? 0 : 1);
            EXPECT_EQ(r.out, listed ? line : "");
            EXPECT_EQ(r.err, "");
        }
        bool attached = std::string(c.verified) != "no";
        ts::Result r = ts::run(store, {"-l", std::string("SUBJECT=Leaf of ") + c.issuer});
        EXPECT_EQ(r.status, attached ? 0 : 1);
        EXPECT_EQ(r.out, attached ? line : "");

        // The file itself, not stored, judged by the same certificates.
        std::string file = ts::temp_file(c.crl, "new.crl").string();
        r = ts::run(store, {"-l", "-i", file, std::string("VERIFIED=") + c.verified});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, file + ") CRL: " + text_of(c.issuer) + "\n");
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(store.slots(), std::vector<std::string>{"0"});
    }
}

TEST(Trust, VerifiedTakesItsThreeValuesOnly)
{
    ts::TempStore store;
    store.put_crl("0", crl_of("Lonely CA", 1));
    for (const char *pattern : {"VERIFIED=", "VERIFIED=maybe", "VERIFIED=yes!"}) {
        SCOPED_TRACE(pattern);
        ts::Result r = ts::run(store, {"-l", pattern});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, std::string("certlib: unknown pattern: ") + pattern + "\n");
    }
    ts::Result r = ts::run(store, {"-l", "verified=UNKNOWN"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "0 ) CRL: " + text_of("Lonely CA") + "\n");
}

// Files in certs/ that hold no certificate are skipped with a warning and
// vouch for nothing, nor refute anything.
TEST(Trust, UndecodableCertificatesRefuteNothing)
{
    ts::CertSpec ca;
    ca.subject = name_of("Lonely CA");
    ts::Bytes broken = ts::make_cert_der(ca);
    broken.resize(broken.size() / 2);
    const ts::Bytes files[] = {"not a certificate\n", broken, ts::to_pem(broken, "CERTIFICATE")};
    for (const ts::Bytes &bytes : files) {
        ts::TempStore store;
        store.put_cert("broken.pem", bytes);
        const std::string warning =
            "certlib: " + (store.certs() / "broken.pem").string() + ": no certificate, skipped\n";
        ts::Result r = ts::run(store, {"-a"}, crl_of("Lonely CA", 1));
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, warning);
        EXPECT_EQ(store.slots(), std::vector<std::string>{"0"});
        r = ts::run(store, {"-l", "VERIFIED=unknown"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "0 ) CRL: " + text_of("Lonely CA") + "\n");
        EXPECT_EQ(r.err, warning);
    }
}

// CRL number 6 issued before number 5: once, supersession and attachment
// disagreed on which is current.
struct Issued {
    const char *slot;
    const char *number;  // hex, or null for none
    int day;             // this update: day of December 2026
    int key = 0;
};

ts::Bytes issued(const Issued &i)
{
    ts::CrlSpec spec;
    spec.issuer = name_of("Example CA");
    spec.signer = ts::key(ts::KeyType::ec, i.key);
    if (i.number)
        spec.crl_number_hex = i.number;
    spec.this_update = ts::utc(2026, 12, i.day);
    spec.next_update = ts::utc(2040, 1, 1);
    return ts::make_crl_der(spec);
}

TEST(Trust, OneRuleForNewer)
{
    struct Case {
        const char *what;
        std::vector<Issued> crls;
        std::vector<std::string> copies;  // slots with the first CRL's bytes
        std::vector<std::string> superseded;
        const char *attached;            // the slot that -e through the leaf hands out
    } cases[] = {
        {"a higher number issued earlier", {{"0", "06", 1}, {"1", "05", 2}}, {}, {"1"}, "0"},
        {"equal numbers: the later this-update", {{"0", "05", 2}, {"1", "05", 1}}, {}, {"1"}, "0"},
        {"no numbers: the later this-update", {{"0", nullptr, 2}, {"1", nullptr, 1}}, {},
         {"1"}, "0"},
        {"exact duplicates: the highest slot", {{"0", "05", 1}}, {"1", "2"}, {"0", "1"}, "2"},
        // A forged "newer" CRL pushes out nothing and is attached to nothing.
        {"a refuted CRL with a higher number", {{"0", "05", 1}, {"1", "63", 3, 4}}, {}, {}, "0"},
        {"a refuted CRL is superseded itself", {{"0", "05", 3}, {"1", "04", 1, 4}}, {}, {"1"},
         "0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ts::TempStore store;
        put_certificates(store);
        std::vector<ts::Bytes> bytes;
        for (const Issued &i : c.crls) {
            bytes.push_back(issued(i));
            store.put_crl(i.slot, bytes.back());
        }
        for (const std::string &slot : c.copies)
            store.put_crl(slot, bytes.front());
        std::string listing;
        for (const std::string &slot : c.superseded)
            listing += slot + " ) CRL: " + text_of("Example CA") + "\n";
        ts::Result r = ts::run(store, {"-l", "SUPERSEDED=yes"});
        EXPECT_EQ(r.out, listing);

        r = ts::run(store, {"-e", "-f", "ber", "SUBJECT=Leaf of Example CA"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, store.read_crl(c.attached));

        // What -r SUPERSEDED=yes leaves is the one that the leaf gets.
        const std::vector<std::string> before = store.slots();
        r = ts::run(store, {"-r", "SUPERSEDED=yes"});
        EXPECT_EQ(r.status, c.superseded.empty() ? 1 : 0);
        std::vector<std::string> left;
        for (const std::string &slot : before)
            if (std::find(c.superseded.begin(), c.superseded.end(), slot) == c.superseded.end())
                left.push_back(slot);
        EXPECT_EQ(store.slots(), left);
        r = ts::run(store, {"-e", "-f", "ber", "SUBJECT=Leaf of Example CA"});
        EXPECT_EQ(r.out, store.read_crl(c.attached));
    }
}

} // namespace
