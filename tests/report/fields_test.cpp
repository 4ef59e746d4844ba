/*
 * Checks the exact text and result codes of the report's dump functions for public keys, key usage
 * flags, CRL reasons and hex bytes. For the number-bearing key dumps, the expected text is built
 * independently: OpenSSL supplies the parameters from the same key that the toolkit decodes from
 * DER, and local helpers lay them out as the printer should. Output is collected by running a dump
 * inside captured(). The printer keeps indentation and unfinished text between calls, so several
 * tests print more text or read ipf_indent afterwards to see what state a dump left.
 */
#include <gtest/gtest.h>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cctype>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "report/iprintf.h"
#include "report/report.h"
#include "runtime/state.h"
#include "tests/report/capture.h"
#include "tests/support/material.h"

namespace {

using report_test::captured;
using report_test::Printer;

using key_ptr = xtk_public_key_ptr;

key_ptr toolkit_key(const std::shared_ptr<EVP_PKEY> &k)
{
    ts::Bytes der = ts::public_key_der(k);
    key_ptr key = xtk_public_key_decode(
        {reinterpret_cast<const unsigned char *>(der.data()), der.size()});
    // ASSERT_* needs a function returning void, so the helpers here use EXPECT_* and carry on
    // after a failure. A caller that depends on the key must check it itself.
    EXPECT_NE(key, nullptr);
    return key;
}

struct bn_deleter {
    void operator()(BIGNUM *bn) const { BN_free(bn); }
};
// BN_bn2hex allocates with OpenSSL's allocator, so the string has to go back through OPENSSL_free,
// not delete or free.
struct text_deleter {
    void operator()(char *text) const { OPENSSL_free(text); }
};

// A key parameter in the report's form (lower-case base 16, no leading
// zeros) and its bit count.
struct Number {
    std::string hex;
    int bits;
};

Number parameter(const std::shared_ptr<EVP_PKEY> &k, const char *name)
{
    // Must start as null: OpenSSL then allocates the BIGNUM, and the caller owns it.
    BIGNUM *raw = nullptr;
    EXPECT_EQ(EVP_PKEY_get_bn_param(k.get(), name, &raw), 1) << name;
    std::unique_ptr<BIGNUM, bn_deleter> bn(raw);
    std::unique_ptr<char, text_deleter> text(BN_bn2hex(bn.get()));
    std::string hex = text.get();
    // BN_bn2hex writes whole bytes, so 65537 comes back as "010001" and is cut to "10001". The
    // bound size() - 1 keeps one digit when there are none but zeros, where the search gives npos.
    hex.erase(0, std::min(hex.find_first_not_of('0'), hex.size() - 1));
    for (char &c : hex)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return {hex, BN_num_bits(bn.get())};
}

// A label that opens a level, then the number: on the label's line if both
// fit, else on lines of their own one step in, 77 digits to a line.
std::string labelled(const char *format, const Number &n)
{
    char label[64];
    std::snprintf(label, sizeof label, format, n.bits);
    std::string text = label;
    // The RSA modulus label takes 25 columns, so up to 55 digits would stay beside it. A 2048-bit
    // modulus has 512 and moves to its own lines: six of 77 digits and one of 50.
    if (text.size() + n.hex.size() <= 80)
        return text + n.hex + "\n";
    std::string out = text + "\n";
    // 77 is the width of 80 less the indentation of 2 and one more column, the printer's limit for
    // an unbroken word.
    for (size_t i = 0; i < n.hex.size(); i += 77)
        out += "  " + n.hex.substr(i, 77) + "\n";
    return out;
}

// The toolkit's standard-name lookup, as the renderer does it.
std::string x509_name(const xtk_public_key *key)
{
    // The algorithm record is dereferenced unchecked, so callers first assert that it is not null.
    const xtk_oid_record *oid =
        xtk_oid_find_by_std_name_of_type(xtk_x509_public_key_algorithm(key)->std_name, 0);
    EXPECT_NE(oid, nullptr);
    return oid ? oid->name : "";
}

// Prints "next" after the dump, in the same capture. A line left unfinished or a level left open
// would show up before that word.
std::string dumped(const xtk_public_key *key, int *result)
{
    return captured([&] {
        *result = dump_public_key(key);
        iprintf("next\n");
    });
}

TEST_F(Printer, PublicKeyRsa)
{
    auto k = ts::key(ts::KeyType::rsa);
    key_ptr key = toolkit_key(k);
    const xtk_pk_algorithm *algorithm = xtk_x509_public_key_algorithm(key.get());
    ASSERT_NE(algorithm, nullptr);
    Number n = parameter(k, OSSL_PKEY_PARAM_RSA_N);
    Number e = parameter(k, OSSL_PKEY_PARAM_RSA_E);
    ASSERT_EQ(n.bits, 2048);
    // Pinning the exponent to 0x10001 lets the expected text below spell out its 17 bits and
    // digits literally.
    ASSERT_EQ(e.hex, "10001");

    int result = -1;
    std::string out = dumped(key.get(), &result);
    EXPECT_EQ(out, "Algorithm name   (lib) : rsa{sign{" + std::string(algorithm->sign) + "}}\n"
                   "Algorithm name (X.509) : " + x509_name(key.get()) + "\n" +
                       labelled("Modulus n  (%4d bits) : ", n) +
                       "Exponent e (  17 bits) : 10001\n"
                       "next\n");
    EXPECT_EQ(result, 0);
}

TEST_F(Printer, PublicKeyDsa)
{
    auto k = ts::key(ts::KeyType::dsa);
    key_ptr key = toolkit_key(k);
    const xtk_pk_algorithm *algorithm = xtk_x509_public_key_algorithm(key.get());
    ASSERT_NE(algorithm, nullptr);

    int result = -1;
    std::string out = dumped(key.get(), &result);
    // All four labels are 28 columns wide, so a number of more than 52 digits starts on the next
    // line; a 256-bit q, with 64 digits, would do so.
    EXPECT_EQ(out, "Algorithm name   (lib) : dsa{sign{" + std::string(algorithm->sign) + "}}\n"
                   "Algorithm name (X.509) : " + x509_name(key.get()) + "\n" +
                       labelled("Modulus p     (%4d bits) : ", parameter(k, OSSL_PKEY_PARAM_FFC_P)) +
                       labelled("Group order q (%4d bits) : ", parameter(k, OSSL_PKEY_PARAM_FFC_Q)) +
                       labelled("Generator g   (%4d bits) : ", parameter(k, OSSL_PKEY_PARAM_FFC_G)) +
                       labelled("Public key y  (%4d bits) : ",
                                parameter(k, OSSL_PKEY_PARAM_PUB_KEY)) +
                       "next\n");
    EXPECT_EQ(result, 0);
    // Each number's level is closed again.
    EXPECT_EQ(ipf_indent, 0);
}

TEST_F(Printer, PublicKeysWithoutNumbers)
{
    key_ptr ec = toolkit_key(ts::key(ts::KeyType::ec));
    const xtk_pk_algorithm *algorithm = xtk_x509_public_key_algorithm(ec.get());
    ASSERT_NE(algorithm, nullptr);
    int result = -1;
    EXPECT_EQ(dumped(ec.get(), &result),
              "Algorithm name   (lib) : ec{sign{" + std::string(algorithm->sign) + "}}\n"
              "Algorithm name (X.509) : " + x509_name(ec.get()) + "\n" +
              "[Pretty print doesn't support this key type.]\n"
              "next\n");
    EXPECT_EQ(result, 0);

    EXPECT_EQ(dumped(nullptr, &result), "[Public key invalid.]\nnext\n");
    EXPECT_EQ(result, 1);

    // A key the toolkit decodes but has no algorithm record for.
    EVP_PKEY *raw = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    ASSERT_NE(raw, nullptr);
    std::shared_ptr<EVP_PKEY> ed(raw, EVP_PKEY_free);
    key_ptr odd = toolkit_key(ed);
    ASSERT_NE(odd, nullptr);
    // Confirms the precondition of this case: decoding succeeds while the algorithm lookup gives
    // null, unlike the null key above.
    ASSERT_EQ(xtk_x509_public_key_algorithm(odd.get()), nullptr);
    EXPECT_EQ(dumped(odd.get(), &result), "[Corrupted public key.]\nnext\n");
    EXPECT_EQ(result, 1);
}

TEST_F(Printer, KeyUsage)
{
    // Every name is followed by a blank, even the last, and bits without a name, such as 0x100,
    // print nothing. In the last row the names up to KeyAgreement and its blank fill 78 columns;
    // KeyCertSign would pass 80, so the line is cut there.
    struct Case {
        unsigned flags;
        const char *out;
    } cases[] = {
        {0, "\n"},
        {0x80 | 0x04 | 0x02, "DigitalSignature KeyCertSign CRLSign \n"},
        {0x02 | 0x80 | 0x04, "DigitalSignature KeyCertSign CRLSign \n"},
        {0x100, "\n"},
        {0x10000, "DecipherOnly \n"},
        {0x40 | 0x20 | 0x10 | 0x08 | 0x01, "NonRepudiation KeyEncipherment DataEncipherment "
                                           "KeyAgreement EncipherOnly \n"},
        // All nine make a line too long for the width.
        {0x100ff, "DigitalSignature NonRepudiation KeyEncipherment DataEncipherment "
                  "KeyAgreement \nKeyCertSign CRLSign EncipherOnly DecipherOnly \n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.flags);
        int result = -1;
        EXPECT_EQ(captured([&] { result = dump_usage(c.flags); }), c.out);
        EXPECT_EQ(result, 0);
    }
}

TEST_F(Printer, CrlReasonTexts)
{
    struct Case {
        int code;
        const char *out;  // null: refused
    } cases[] = {
        {0, "     Unspecified\n"},
        {1, "     KeyCompromise\n"},
        {2, "     CACompromise\n"},
        {3, "     AffiliationChanged\n"},
        {4, "     Superseded\n"},
        {5, "     CessationOfOperation\n"},
        {6, "     CertificateHold\n"},
        {7, nullptr},
        {8, "     RemoveFromCRL\n"},
        {9, nullptr},
        {10, nullptr},
        {-1, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        int result = -1;
        // A refused code must print nothing at all. The null is replaced by "" because a
        // std::string cannot be compared with a null pointer.
        EXPECT_EQ(captured([&] { result = dump_crl_reason(c.code); }), c.out ? c.out : "");
        EXPECT_EQ(result, c.out ? 0 : 1);
    }
}

TEST_F(Printer, HexRows)
{
    std::vector<unsigned char> bytes;
    // Each byte equals its offset, so a dropped, repeated or misplaced byte is visible in the
    // rows.
    for (unsigned i = 0; i < 45; ++i)
        bytes.push_back(static_cast<unsigned char>(i));
    // Rows hold 20 bytes, with the edges on both sides: 20 bytes stay on one row, 21 open a
    // second, and 45 give 20 + 20 + 5. A row that is continued keeps its trailing blank, the last
    // one has none.
    struct Case {
        size_t length;
        const char *out;
    } cases[] = {
        {0, " : \n"},
        {1, " : 00\n"},
        {20, " : 00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 10 11 12 13\n"},
        {21, " : 00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 10 11 12 13 \n"
             ": 14\n"},
        {45, " : 00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 10 11 12 13 \n"
             ": 14 15 16 17 18 19 1a 1b 1c 1d 1e 1f 20 21 22 23 24 25 26 27 \n"
             ": 28 29 2a 2b 2c\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.length);
        int result = -1;
        EXPECT_EQ(captured([&] { result = dump_hex(bytes.data(), c.length); }), c.out);
        EXPECT_EQ(result, 0);
    }

    // Rows stand at the indentation in force.
    const unsigned char high[] = {0xff, 0x80, 0x7f};
    // Two levels of 2 columns plus the blank that starts " : " put the colon after five blanks.
    // The values 0xff and 0x80 would print with extra digits if they were widened as signed chars.
    EXPECT_EQ(captured([&] {
                  iprintf("#I#I");
                  dump_hex(high, sizeof high);
              }),
              "     : ff 80 7f\n");
}

} // namespace
