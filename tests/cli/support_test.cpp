// The test support library against OpenSSL's own parser, and the runner
// against the built binary.
#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

#include "tests/support/material.h"
#include "tests/support/run.h"

namespace {

// These deleters let unique_ptr own what OpenSSL allocates, so an object is released even when a
// failed ASSERT returns early from a test.
struct crl_free {
    void operator()(X509_CRL *p) const { X509_CRL_free(p); }
};
struct x509_free {
    void operator()(X509 *p) const { X509_free(p); }
};
struct bio_free {
    void operator()(BIO *p) const { BIO_free(p); }
};
struct gens_free {
    void operator()(GENERAL_NAMES *p) const { GENERAL_NAMES_free(p); }
};
using xtk_crl_ptr = std::unique_ptr<X509_CRL, crl_free>;
using x509_ptr = std::unique_ptr<X509, x509_free>;

// A null result means that the bytes did not parse; the function itself does not stop the test, so
// callers must ASSERT on the pointer before using it.
xtk_crl_ptr decode_crl(const std::string &der)
{
    // d2i_X509_CRL moves this pointer past the bytes it consumed. Ending exactly at the end of der
    // shows that nothing trails the CRL.
    auto p = reinterpret_cast<const unsigned char *>(der.data());
    xtk_crl_ptr crl(d2i_X509_CRL(nullptr, &p, static_cast<long>(der.size())));
    EXPECT_EQ(p,
              reinterpret_cast<const unsigned char *>(der.data() + der.size()));
    return crl;
}

// Fit for small serials only: ASN1_INTEGER_get returns -1 for one that does not fit a long, which
// looks the same as a real -1.
long serial_of(const X509_REVOKED *r)
{
    return ASN1_INTEGER_get(X509_REVOKED_get0_serialNumber(r));
}

TEST(Material, CrlKeepsEntriesInOrderWithExtensions)
{
    ts::CrlSpec spec;
    spec.crl_number_hex = "1f";
    spec.issuer_alt_names =
        "DNS:ca.example, dirName:CN=CA 2/O=Org, otherName:1.2.3.4;UTF8:some";
    spec.issuer_alt_names_critical = true;
    spec.revoked.resize(2);
    spec.revoked[0].serial_hex = "0a";
    spec.revoked[0].reason = 1;
    spec.revoked[0].reason_critical = true;
    // A sign followed by hex digits: this must come back as the negative integer -5, not as an
    // unsigned byte.
    spec.revoked[1].serial_hex = "-05";
    spec.revoked[1].invalidity = ts::utc(2020, 2, 29, 12);
    xtk_crl_ptr crl = decode_crl(ts::make_crl_der(spec));
    ASSERT_TRUE(crl);

    EXPECT_EQ(X509_CRL_get_version(crl.get()), X509_CRL_VERSION_2);
    EXPECT_EQ(X509_CRL_verify(crl.get(), ts::key().get()), 1);
    STACK_OF(X509_REVOKED) *entries = X509_CRL_get_REVOKED(crl.get());
    ASSERT_EQ(sk_X509_REVOKED_num(entries), 2);
    const X509_REVOKED *first = sk_X509_REVOKED_value(entries, 0);
    const X509_REVOKED *second = sk_X509_REVOKED_value(entries, 1);
    EXPECT_EQ(serial_of(first), 10);
    EXPECT_EQ(serial_of(second), -5);

    // Each *_get_ext_d2i call below overwrites crit: 1 for critical, 0 for not critical, a
    // negative value when the extension is absent or repeated.
    int crit = -1;
    auto number = static_cast<ASN1_INTEGER *>(
        X509_CRL_get_ext_d2i(crl.get(), NID_crl_number, &crit, nullptr));
    ASSERT_TRUE(number);
    EXPECT_EQ(ASN1_INTEGER_get(number), 0x1f);
    EXPECT_EQ(crit, 0);
    ASN1_INTEGER_free(number);

    // The decoded extension is a new object that belongs to the caller, hence the owning pointer
    // here and the explicit frees for the number and the reason.
    std::unique_ptr<GENERAL_NAMES, gens_free> ian(static_cast<GENERAL_NAMES *>(
        X509_CRL_get_ext_d2i(crl.get(), NID_issuer_alt_name, &crit, nullptr)));
    ASSERT_TRUE(ian);
    EXPECT_EQ(crit, 1);
    ASSERT_EQ(sk_GENERAL_NAME_num(ian.get()), 3);
    EXPECT_EQ(sk_GENERAL_NAME_value(ian.get(), 0)->type, GEN_DNS);
    const GENERAL_NAME *dir = sk_GENERAL_NAME_value(ian.get(), 1);
    ASSERT_EQ(dir->type, GEN_DIRNAME);
    char text[64];
    // The slash in the dirName specification separates name parts, so "CN=CA 2/O=Org" has to give
    // two attributes in that order.
    X509_NAME_oneline(dir->d.directoryName, text, sizeof text);
    EXPECT_STREQ(text, "/CN=CA 2/O=Org");
    EXPECT_EQ(sk_GENERAL_NAME_value(ian.get(), 2)->type, GEN_OTHERNAME);

    auto reason = static_cast<ASN1_ENUMERATED *>(
        X509_REVOKED_get_ext_d2i(first, NID_crl_reason, &crit, nullptr));
    ASSERT_TRUE(reason);
    EXPECT_EQ(ASN1_ENUMERATED_get(reason), 1);
    EXPECT_EQ(crit, 1);
    ASN1_ENUMERATED_free(reason);
    // The search starts after position -1, and the result is an index: 0 means that the invalidity
    // date is the entry's first extension.
    EXPECT_EQ(X509_REVOKED_get_ext_by_NID(second, NID_invalidity_date, -1), 0);
    EXPECT_FALSE(
        X509_REVOKED_get_ext_d2i(second, NID_crl_reason, &crit, nullptr));
}

// UTCTime has a two-digit year that X.509 reads as 1950 to 2049; dates outside need
// GeneralizedTime. The cases sit on both sides of each boundary, one second apart.
TEST(Material, TimesPickUtcOrGeneralized)
{
    struct {
        std::time_t t;
        int type;
    } cases[] = {
        {ts::utc(1950, 1, 1), V_ASN1_UTCTIME},
        {ts::utc(2049, 12, 31, 23, 59, 59), V_ASN1_UTCTIME},
        {ts::utc(2050, 1, 1), V_ASN1_GENERALIZEDTIME},
        {ts::utc(1949, 12, 31, 23, 59, 59), V_ASN1_GENERALIZEDTIME},
    };
    // Fixed values check ts::utc itself before the cases rely on it. 1 March 2000 is 10957 + 31 +
    // 29 = 11017 days after the epoch, times 86400 is 951868800, which counts that year's leap
    // day.
    EXPECT_EQ(ts::utc(1970, 1, 1), 0);
    EXPECT_EQ(ts::utc(2000, 3, 1), 951868800);
    EXPECT_EQ(ts::utc(1950, 1, 1), -631152000);
    for (const auto &c : cases) {
        ts::CrlSpec spec;
        spec.this_update = c.t;
        spec.no_next_update = true;
        xtk_crl_ptr crl = decode_crl(ts::make_crl_der(spec));
        ASSERT_TRUE(crl);
        EXPECT_FALSE(X509_CRL_get0_nextUpdate(crl.get()));
        const ASN1_TIME *last = X509_CRL_get0_lastUpdate(crl.get());
        EXPECT_EQ(ASN1_STRING_type(last), c.type) << c.t;
        int days = -1, secs = -1;
        ASN1_TIME *want = ASN1_TIME_set(nullptr, c.t);
        ASSERT_EQ(ASN1_TIME_diff(&days, &secs, last, want), 1);
        // The bitwise or is zero only if both differences are zero.
        EXPECT_EQ(days | secs, 0) << c.t;
        ASN1_TIME_free(want);
    }
}

// The leaf has its own EC key while the signer's type varies, so each algorithm signs a
// certificate whose subject key is not the signing key.
TEST(Material, CertificatesVerifyWithTheSigner)
{
    for (ts::KeyType type :
         {ts::KeyType::ec, ts::KeyType::rsa, ts::KeyType::dsa}) {
        ts::CertSpec spec;
        spec.subject = {{"CN", "Leaf"}};
        spec.issuer = ts::Name{{"CN", "Signer"}};
        spec.key = ts::key(ts::KeyType::ec, 1);
        spec.signer = ts::key(type);
        spec.serial_hex = "-7f";
        spec.subject_alt_names =
            "IP:192.0.2.1, email:ca@example.org, URI:http://x/";
        spec.ca = false;
        std::string der = ts::make_cert_der(spec);
        auto p = reinterpret_cast<const unsigned char *>(der.data());
        x509_ptr cert(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
        ASSERT_TRUE(cert);
        EXPECT_EQ(X509_verify(cert.get(), ts::key(type).get()), 1);
        // Compared with 1 rather than 0, since verification may also report an error as a negative
        // value, for instance when the key's type does not suit the signature.
        EXPECT_NE(X509_verify(cert.get(), spec.key.get()), 1);
        EXPECT_EQ(ASN1_INTEGER_get(X509_get0_serialNumber(cert.get())), -0x7f);
        std::unique_ptr<GENERAL_NAMES, gens_free> san(
            static_cast<GENERAL_NAMES *>(X509_get_ext_d2i(
                cert.get(), NID_subject_alt_name, nullptr, nullptr)));
        ASSERT_TRUE(san);
        EXPECT_EQ(sk_GENERAL_NAME_num(san.get()), 3);
    }
    // Asking twice for the same key gives equal results, while another index gives a different
    // key; tests depend on both to tell signers apart.
    EXPECT_EQ(ts::key(ts::KeyType::rsa), ts::key(ts::KeyType::rsa));
    EXPECT_NE(ts::public_key_der(ts::key(ts::KeyType::ec, 0)),
              ts::public_key_der(ts::key(ts::KeyType::ec, 1)));
}

TEST(Material, PemRoundTrips)
{
    ts::CrlSpec spec;
    spec.revoked.resize(5);
    std::string der = ts::make_crl_der(spec);
    std::string pem = ts::to_pem(der, "X509 CRL");
    std::unique_ptr<BIO, bio_free> bio(
        BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    xtk_crl_ptr crl(PEM_read_bio_X509_CRL(bio.get(), nullptr, nullptr, nullptr));
    ASSERT_TRUE(crl);
    // Starting from null makes i2d_X509_CRL allocate the buffer, which OPENSSL_free must release.
    unsigned char *back = nullptr;
    int len = i2d_X509_CRL(crl.get(), &back);
    EXPECT_EQ(
        std::string(reinterpret_cast<char *>(back), static_cast<size_t>(len)),
        der);
    OPENSSL_free(back);
    // Measures the first base64 line, from the newline after the BEGIN line to the next one: 64
    // characters plus the newline make 65.
    EXPECT_EQ(pem.find("\n", pem.find("\n") + 1) - pem.find("\n"), 65u);
}

// Numeric names sort by value, so 2 precedes 10, and a name that is no number comes last. Each
// file holds its own name as content, which shows that the store helper takes arbitrary bytes and
// returns them unchanged.
TEST(Support, StoreListsSlotsByNumber)
{
    ts::TempStore store;
    for (const char *slot : {"10", "x", "2", "0"})
        store.put_crl(slot, slot);
    EXPECT_EQ(store.slots(), (std::vector<std::string>{"0", "2", "10", "x"}));
    EXPECT_EQ(store.read_crl("10"), "10");
}

// The -h run exits with 1 and writes only to standard error, so one call shows that the runner
// passes on a nonzero status and keeps the two streams apart.
TEST(Support, RunReportsStatusAndStreams)
{
    ts::TempStore store;
    ts::Result r = ts::run_in(store.root().string(), {"-h"});
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(r.err.empty());
    EXPECT_EQ(r.out, "");
}

}  // namespace
