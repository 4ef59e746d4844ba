// Certificates for the store, CRL signatures and hashes, public keys.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <openssl/evp.h>

#include "platform/x509/x509.hpp"
#include "tests/support/material.h"
#include "tests/xtk/builder.h"

namespace {

using namespace std::string_literals;
using xb::tlv;

// Checks what the X.509 calls read, what they refuse and which signatures they accept. The
// certificate tests describe an input with the xb builders, encode it as DER or PEM and pass it to
// decode_all, which collects the decoded certificates in a Found through the keep callback. Later
// checks borrow raw pointers from that Found, so it has to outlive them. The public key tests take
// another path: Key puts a libcrypto key beside the decoding of its public half, and Numbers holds
// the integers read out of it.
const unsigned char *bytes_of(const std::string &s)
{
    return reinterpret_cast<const unsigned char *>(s.data());
}

// Owns the certificates handed out by a decode. It may be passed to decode_all more than once, and
// new certificates then go behind the old ones.
struct Found {
    std::vector<xtk_cert_ptr> certs;
};

// Takes over each certificate by move, so it lives on after the decoder returns. arg must point to
// a Found, since the cast checks nothing.
void keep(xtk_cert_ptr cert, void *arg)
{
    static_cast<Found *>(arg)->certs.push_back(std::move(cert));
}

// The count found, or -1 when the bytes are refused.
int decode_all(const std::string &bytes, Found &found)
{
    // Taken before the call so that the result counts this input's certificates alone, even when
    // found already holds some.
    const size_t before = found.certs.size();
    if (!xtk_x509_cert_decode_all({bytes_of(bytes), bytes.size()}, keep, &found))
        return -1;
    return static_cast<int>(found.certs.size() - before);
}

// Shared by certificates and CRLs. The hash constants expected below belong to exactly this name,
// so a change here means computing them again.
const xb::Dn ca_name = {
    {"C", "US"}, {"O", "Example Org"}, {"CN", "Example Issuing CA"}};

TEST(Certificates, PemFilesAndDer)
{
    xb::Cert ca;
    ca.subject = ca_name;
    // Negative and with a leading zero digit: it must come back as "-a", with the sign kept, the
    // zero dropped and the digit in lower case.
    ca.serial_hex = "-0A";
    // A subject alternative name: a SEQUENCE holding a DNS name (0x82), a four-byte IP address
    // (0x87) and a mail address (0x81). The address has a zero byte inside, which only the s
    // suffix keeps in the string.
    ca.extensions = {
        {"2.5.29.17", false,
         tlv(0x30, tlv(0x82, "ca.example") + tlv(0x87, "\xc0\x00\x02\x01"s) +
                       tlv(0x81, "ca@example.org"))}};
    xb::Cert leaf;
    // The comma is part of the value, so the printed name must escape it to keep it apart from the
    // commas between RDNs.
    leaf.subject = {{"CN", "leaf, one"}};
    leaf.issuer = ca_name;
    // Only the subject's key changes. The signer stays 0, the key of ca, so the leaf is issued by
    // ca in signature as well as in name.
    leaf.key = 1;
    const xb::Bytes ca_der = xb::make_cert(ca), leaf_der = xb::make_cert(leaf);
    // White space, a comment line and a well-formed block of another label surround the two
    // certificates. None of them may add to the count or stop the search.
    const std::string pem = " \n" + xb::to_pem(ca_der, "CERTIFICATE") +
                            "comment\n" + xb::to_pem("\x05\x00"s, "OTHER") +
                            xb::to_pem(leaf_der, "CERTIFICATE");

    Found found;
    ASSERT_EQ(decode_all(pem, found), 2);
    ASSERT_EQ(found.certs.size(), 2u);
    // Borrowed from found. The certificates come in the order of their blocks, so index 0 is ca
    // and index 1 is leaf.
    const xtk_x509_cert *first = found.certs[0].get();
    EXPECT_STREQ(xtk_x509_cert_subject(first),
                 "C=US, O=Example Org, CN=Example Issuing CA");
    EXPECT_STREQ(xtk_x509_cert_subject(found.certs[1].get()),
                 "CN=leaf\\, one");
    EXPECT_STREQ(xtk_x509_cert_issuer(found.certs[1].get()),
                 "C=US, O=Example Org, CN=Example Issuing CA");
    // The hash that `openssl x509 -hash` prints for this subject.
    EXPECT_EQ(xtk_x509_cert_subject_hash(first), 0x328b85a6ul);
    // The certificate must give back its encoding byte for byte, not merely an equivalent one.
    const std::span<const unsigned char> der = xtk_x509_cert_der(first);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(der.data()), der.size()), ca_der);

    xtk_mprz serial;
    xtk_mprz_init(&serial);
    xtk_x509_cert_get_serial_number(first, &serial);
    // Given no buffer, the call returns a new string, which has to go back through xtk_free.
    char *text = xtk_mprz_get_str_compat(nullptr, 16, &serial);
    EXPECT_STREQ(text, "-a");
    xtk_free(text);
    xtk_mprz_clear(&serial);

    const xtk_name_list_ptr list(xtk_x509_cert_subject_alt_names(first));
    xtk_general_name *names = list.get();
    const char *dns = nullptr;
    ASSERT_EQ(xtk_x509_name_pop_dns(names, &dns), 1);
    EXPECT_STREQ(dns, "ca.example");
    // The length comes separately because an address is raw bytes: read as a C string, this one
    // would end after its first byte.
    const unsigned char *ip = nullptr;
    size_t count = 0;
    ASSERT_EQ(xtk_x509_name_pop_ip(names, &ip, &count), 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(ip), count),
              "\xc0\x00\x02\x01"s);
    // The leaf was built without extensions, and the absence of names shows as null rather than as
    // an empty list.
    EXPECT_EQ(xtk_x509_cert_subject_alt_names(found.certs[1].get()), nullptr);

    // The callback is a plain function pointer, so its lambda can capture nothing and reaches this
    // struct through the void pointer.
    struct Collected {
        std::vector<std::string> values;
    } cn;
    // The type is asked for as "commonname", though the certificate was built with the short name
    // CN. The value arrives escaped, as in the printed subject.
    EXPECT_EQ(xtk_x509_cert_subject_attributes(
                  found.certs[1].get(), "commonname",
                  [](const char *v, void *arg) {
                      static_cast<Collected *>(arg)->values.emplace_back(v);
                      return false;
                  },
                  &cn),
              0);
    EXPECT_EQ(cn.values, std::vector<std::string>{"leaf\\, one"});

    // Bare DER goes through the same entry point as PEM, and yields its single certificate.
    Found one;
    EXPECT_EQ(decode_all(leaf_der, one), 1);
    EXPECT_STREQ(xtk_x509_cert_subject(one.certs.at(0).get()), "CN=leaf\\, one");

    // Nothing is handed out from a file that holds no certificate or a
    // broken one.
    const std::string broken_pem =
        xb::to_pem(ca_der, "CERTIFICATE") +
        xb::to_pem(leaf_der.substr(0, leaf_der.size() - 1), "CERTIFICATE");
    // The armour lines are well formed, so the refusal must come from the body: '*' is not in the
    // base64 alphabet.
    const std::string bad_base64 = "-----BEGIN CERTIFICATE-----\nQQ=*\n"
                                   "-----END CERTIFICATE-----\n";
    // Refusal is all or nothing: broken_pem starts with a good block, yet that certificate must
    // not be handed out either. The first case is a whole certificate with one zero byte behind
    // it, so DER has to fill its input exactly.
    for (const std::string &bad :
         {leaf_der + '\0', leaf_der.substr(0, 40), broken_pem, bad_base64,
          xb::to_pem("\x05\x00"s, "OTHER"), "not a certificate"s, ""s}) {
        Found none;
        EXPECT_EQ(decode_all(bad, none), -1);
        EXPECT_TRUE(none.certs.empty());
    }
}

// Text before, between and after the blocks is passed over, as
// libcrypto's PEM reader passes it over: what `openssl x509 -text`
// writes, and a CA bundle with a comment and a title before each block.
TEST(Certificates, PemWithTextAroundItsBlocks)
{
    xb::Cert a, b;
    a.subject = ca_name;
    b.subject = {{"CN", "second-ca"}};
    b.key = b.signer = 1;
    const std::string first = xb::to_pem(xb::make_cert(a), "CERTIFICATE");
    const std::string second = xb::to_pem(xb::make_cert(b), "CERTIFICATE");
    const std::string text =
        "Certificate:\n    Data:\n        Version: 3 (0x2)\n"
        "        Signature Algorithm: ecdsa-with-SHA256\n"
        "        Subject: CN = second-ca\n            30:45:02:21:00:c4:1b\n";
    // Its dashes and hash signs resemble armour without being any, so a search for dashes alone
    // would stumble here.
    const std::string bundle_head =
        "##\n## Bundle of CA Root Certificates\n##\n## -- made by hand --\n\n";
    struct Case {
        const char *what;
        std::string bytes;
        int count;  // found, or -1 when refused
    } cases[] = {
        {"text before", text + first, 1},
        {"text before, DOS line ends",
         "Certificate:\r\n  Subject: CN = x-y\r\n" + first, 1},
        {"a bundle with titles", bundle_head + "First CA\n========\n" + first +
                                     "\nSecond CA\n=========\n" + second, 2},
        {"text after", first + "-- end of file --\n", 1},
        {"text between", first + text + second, 2},
        {"text alone", text, -1},
        {"text before a broken block",
         text + "-----BEGIN CERTIFICATE-----\nQQ=*\n-----END CERTIFICATE-----\n", -1},
        {"text before a block of another kind", text + xb::to_pem("\x05\x00"s, "OTHER"), -1},
        {"an armour line inside a line is text",
         "see -----BEGIN CERTIFICATE----- below\n", -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Found found;
        EXPECT_EQ(decode_all(c.bytes, found), c.count);
        // A refused case leaves certs empty, and back() may not be called on an empty vector. In
        // both cases with two blocks the last is second-ca.
        if (c.count > 0) {
            EXPECT_STREQ(xtk_x509_cert_subject(found.certs.back().get()),
                         c.count == 2 ? "CN=second-ca"
                                      : "C=US, O=Example Org, CN=Example Issuing CA");
        }
    }
}

TEST(Certificates, CrlSignatureAndIssuerHash)
{
    xb::Crl spec;
    spec.issuer = ca_name;
    const xb::Bytes der = xb::make_crl(spec);
    xtk_x509_crl *crl = xtk_x509_crl_allocate();
    ASSERT_EQ(xtk_x509_crl_decode(bytes_of(der), der.size(), crl), 0);
    // The same value as the subject hash of a certificate with this name, so a CRL and its
    // issuer's certificate meet under one hash.
    EXPECT_EQ(xtk_x509_crl_issuer_hash(crl), 0x328b85a6ul);

    xb::Cert right, wrong;
    // One name, two keys: the name cannot tell these certificates apart, so the outcome of
    // verification rests on the key.
    right.subject = wrong.subject = ca_name;
    wrong.key = wrong.signer = 1;
    Found found;
    // One newline after the DER is enough for a refusal. The refused call leaves found empty, and
    // the indices 0 and 1 below depend on that.
    ASSERT_EQ(decode_all(xb::make_cert(right) + "\n"s, found), -1);
    ASSERT_EQ(decode_all(xb::to_pem(xb::make_cert(right), "CERTIFICATE") +
                             xb::to_pem(xb::make_cert(wrong), "CERTIFICATE"),
                         found),
              2);
    // The CRL keeps the default signer 0, which is the key of right. The key of wrong is number 1.
    EXPECT_TRUE(xtk_x509_crl_verify(crl, found.certs[0].get()));
    EXPECT_FALSE(xtk_x509_crl_verify(crl, found.certs[1].get()));
    xtk_x509_crl_free(crl);
}

// Which of two certificates of one name signed a third.
TEST(Certificates, CertificateSignature)
{
    // By key and signer number: first is 0 and 0, second 1 and 1, leaf 2 and 1, self 0 and 0. So
    // second signed leaf, and the other three signed themselves.
    xb::Cert first, second, leaf, self;
    first.subject = second.subject = ca_name;
    second.key = second.signer = 1;
    leaf.subject = {{"CN", "leaf"}};
    leaf.issuer = ca_name;
    leaf.key = 2;
    leaf.signer = 1;
    self.subject = {{"CN", "self"}};
    Found found;
    ASSERT_EQ(decode_all(xb::to_pem(xb::make_cert(first), "CERTIFICATE") +
                             xb::to_pem(xb::make_cert(second), "CERTIFICATE") +
                             xb::to_pem(xb::make_cert(leaf), "CERTIFICATE") +
                             xb::to_pem(xb::make_cert(self), "CERTIFICATE"),
                         found),
              4);
    const xtk_x509_cert *a = found.certs[0].get(), *b = found.certs[1].get(),
                        *signed_by_b = found.certs[2].get(), *self_signed = found.certs[3].get();
    EXPECT_FALSE(xtk_x509_cert_verify(signed_by_b, a));
    EXPECT_TRUE(xtk_x509_cert_verify(signed_by_b, b));
    EXPECT_TRUE(xtk_x509_cert_verify(self_signed, self_signed));
    EXPECT_TRUE(xtk_x509_cert_verify(a, a));
    // The issuer name of b matches a's subject, but b was signed with key 1 and a holds key 0.
    EXPECT_FALSE(xtk_x509_cert_verify(b, a));
    // A null on either side means not verified, rather than a crash.
    EXPECT_FALSE(xtk_x509_cert_verify(nullptr, a));
    EXPECT_FALSE(xtk_x509_cert_verify(a, nullptr));
}

// Key usage as RFC 5280 encodes it: a BIT STRING, cRLSign bit 6.
TEST(Certificates, MayTheySignCrls)
{
    // The first content byte counts the unused low bits of the last byte. Bits are numbered from
    // the top, so 0x02 is bit 6 with one bit left unused.
    const xb::Bytes crl_sign = tlv(0x03, "\x01\x02"s);        // 0000001 (bit 6)
    const xb::Bytes cert_sign = tlv(0x03, "\x02\x04"s);       // 000001 (bit 5)
    // 0x06 is 00000110, which sets bits 5 and 6 together.
    const xb::Bytes both = tlv(0x03, "\x01\x06"s);
    // Absence and damage are told apart: without a key usage the certificate may sign CRLs, with
    // an unreadable one it may not. Damage in a different extension has no say.
    struct Case {
        const char *what;
        std::vector<xb::Extension> extensions;
        bool may;
    } cases[] = {
        {"no key usage", {}, true},
        {"CRL signing", {{"2.5.29.15", true, crl_sign}}, true},
        {"certificate and CRL signing", {{"2.5.29.15", true, both}}, true},
        {"certificate signing only", {{"2.5.29.15", true, cert_sign}}, false},
        {"a key usage that does not decode", {{"2.5.29.15", true, "\x03"s}}, false},
        {"another extension that does not decode, no key usage",
         {{"2.5.29.19", true, "\x30"s}}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        xb::Cert spec;
        spec.subject = ca_name;
        spec.extensions = c.extensions;
        Found found;
        // A malformed extension value does not stop the certificate itself from decoding. The
        // question of its meaning arises only at the next call.
        ASSERT_EQ(decode_all(xb::make_cert(spec), found), 1);
        EXPECT_EQ(xtk_x509_cert_may_sign_crls(found.certs[0].get()) != 0, c.may);
    }
}

struct Key {
    explicit Key(ts::KeyType type)
        : pkey(ts::key(type)), der(ts::public_key_der(pkey)),
          key(xtk_public_key_decode({bytes_of(der), der.size()}))
    {
    }

    // Members are initialised in the order declared here, and each needs the one before: der is
    // written from pkey, and key is decoded from der.
    std::shared_ptr<EVP_PKEY> pkey;
    std::string der;
    xtk_public_key_ptr key;
};

// Four are enough for the largest request, the P, Q, G and Y of a DSA key. The destructor also
// clears them when a failed ASSERT returns early.
struct Numbers {
    Numbers()
    {
        for (xtk_mprz &i : n)
            xtk_mprz_init(&i);
    }
    ~Numbers()
    {
        for (xtk_mprz &i : n)
            xtk_mprz_clear(&i);
    }
    xtk_mprz n[4];
};

TEST(PublicKeys, AlgorithmsAndNumbers)
{
    struct Case {
        ts::KeyType type;
        const char *name, *std_name, *oid, *printed;
        int32_t code;
    };
    const Case cases[] = {
        {ts::KeyType::rsa, "rsa", "rsaEncryption", "1.2.840.113549.1.1.1",
         "RSA", 1},
        {ts::KeyType::dsa, "dsa", "dsaEncryption", "1.2.840.10040.4.1", "DSA",
         2},
        {ts::KeyType::ec, "ec", "id-ecPublicKey", "1.2.840.10045.2.1", "EC", 3},
    };
    for (const Case &c : cases) {
        const Key k(c.type);
        ASSERT_NE(k.key, nullptr);
        const xtk_pk_algorithm *algorithm = xtk_x509_public_key_algorithm(k.key.get());
        ASSERT_NE(algorithm, nullptr);
        EXPECT_STREQ(algorithm->name, c.name);
        EXPECT_STREQ(algorithm->std_name, c.std_name);
        EXPECT_STREQ(algorithm->oid, c.oid);
        EXPECT_NE(algorithm->sign, nullptr);
        // The second argument takes part in the match: the same name finds a record with 0 and
        // nothing with 1.
        const xtk_oid_record *record =
            xtk_oid_find_by_std_name_of_type(algorithm->std_name, 0);
        ASSERT_NE(record, nullptr);
        EXPECT_STREQ(record->name, c.printed);
        EXPECT_EQ(record->key_type->code, c.code);
        EXPECT_EQ(xtk_oid_find_by_std_name_of_type(algorithm->std_name, 1),
                  nullptr);
    }
    // Letter case counts in this lookup, since "rsaEncryption" was found above.
    EXPECT_EQ(xtk_oid_find_by_std_name_of_type("rsaencryption", 0), nullptr);

    const Key rsa(ts::KeyType::rsa), dsa(ts::KeyType::dsa), ec(ts::KeyType::ec);
    Numbers numbers;
    xtk_mprz *n = numbers.n;
    // The arguments are pairs of a selector and a destination, closed by XTK_PKINFO_END, without
    // which the call could not know where they stop.
    ASSERT_EQ(xtk_public_key_get_info(rsa.key.get(), XTK_PKINFO_RSA_N, &n[0],
                                      XTK_PKINFO_RSA_E, &n[1], XTK_PKINFO_END),
              0);
    // A size in base 2 is the bit length, and libcrypto gives the modulus length as the size of an
    // RSA key.
    EXPECT_EQ(xtk_mprz_get_size(&n[0], 2), EVP_PKEY_get_bits(rsa.pkey.get()));
    char *e = xtk_mprz_get_str_compat(nullptr, 16, &n[1]);
    EXPECT_STREQ(e, "10001");
    xtk_free(e);
    ASSERT_EQ(xtk_public_key_get_info(dsa.key.get(), XTK_PKINFO_DSA_P, &n[0],
                                      XTK_PKINFO_DSA_Q, &n[1], XTK_PKINFO_DSA_G,
                                      &n[2], XTK_PKINFO_DSA_Y, &n[3],
                                      XTK_PKINFO_END),
              0);
    EXPECT_EQ(xtk_mprz_get_size(&n[0], 2), EVP_PKEY_get_bits(dsa.pkey.get()));
    // The subgroup order is at least 160 bits long but shorter than the prime, and the generator
    // and public value are below the prime. Numbers delivered in the wrong order would break these
    // relations.
    EXPECT_GE(xtk_mprz_get_size(&n[1], 2), 160);
    EXPECT_LT(xtk_mprz_get_size(&n[1], 2), xtk_mprz_get_size(&n[0], 2));
    EXPECT_TRUE(xtk_mprz_compare(&n[2], &n[0]) < 0);
    EXPECT_TRUE(xtk_mprz_compare(&n[3], &n[0]) < 0);

    // Numbers of another key type, or of none, are not there to fill.
    EXPECT_NE(xtk_public_key_get_info(rsa.key.get(), XTK_PKINFO_DSA_P, &n[0],
                                      XTK_PKINFO_END),
              0);
    // The first pair suits the key and the second does not: one bad selector fails the whole call.
    EXPECT_NE(xtk_public_key_get_info(dsa.key.get(), XTK_PKINFO_DSA_P, &n[0],
                                      XTK_PKINFO_RSA_N, &n[1], XTK_PKINFO_END),
              0);
    EXPECT_NE(xtk_public_key_get_info(ec.key.get(), XTK_PKINFO_RSA_N, &n[0],
                                      XTK_PKINFO_END),
              0);
    EXPECT_NE(xtk_public_key_get_info(nullptr, XTK_PKINFO_RSA_N, &n[0],
                                      XTK_PKINFO_END),
              0);

    // The encoding must be filled exactly, so one byte too few is refused here and one too many
    // just below.
    EXPECT_EQ(xtk_public_key_decode({bytes_of(rsa.der), rsa.der.size() - 1}),
              nullptr);
    const std::string longer = rsa.der + '\0';
    EXPECT_EQ(xtk_public_key_decode({bytes_of(longer), longer.size()}), nullptr);
    EXPECT_EQ(xtk_x509_public_key_algorithm(nullptr), nullptr);
}

} // namespace
