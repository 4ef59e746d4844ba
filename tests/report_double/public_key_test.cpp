// The public-key renderer on keys whose algorithm records, lookups and
// numbers the double sets, its failure notes above all.
#include <gtest/gtest.h>

#include <string>

#include "report/iprintf.h"
#include "report/report.h"
#include "tests/report/capture.h"
#include "tests/report_double/toolkit_double.h"

namespace {

using report_test::captured;
using report_test::Printer;

TEST_F(Printer, PublicKeysOfEveryKind)
{
    const xtk_pk_algorithm rsa{"rsa", "pkcs1", "1.2.840.113549.1.1.1", report_double::rsa_name};
    const xtk_pk_algorithm dsa{"dsa", "dss", "1.2.840.10040.4.1", report_double::dsa_name};
    const xtk_pk_algorithm ec{"ec", "ecdsa", "1.2.840.10045.2.1", report_double::ec_name};
    const xtk_pk_algorithm unmapped{"gost", "gost94", "1.2.643.2.2.19", "gost2001"};
    const std::string rsa_head =
        "Algorithm name   (lib) : rsa{sign{pkcs1}}\n"
        "Algorithm name (X.509) : RSA\n";
    const std::string dsa_head =
        "Algorithm name   (lib) : dsa{sign{dss}}\n"
        "Algorithm name (X.509) : DSA\n";

    struct Case {
        const char *what;
        xtk_public_key key;
        std::string out;
        int result;
    };
    const Case cases[] = {
        {"no algorithm record", {nullptr, {}}, "[Corrupted public key.]\n", 1},
        // The note is longer than a line of 80: it wraps at its last blank.
        {"a standard name without OID",
         {&unmapped, {}},
         "Algorithm name   (lib) : gost{sign{gost94}}\n"
         "[Could not map name into a Object Identifier. Either an unsupported or "
         "invalid \n"
         "key.]\n",
         1},
        // The modulus is filled before the query fails: it is released too.
        {"RSA without its exponent",
         {&rsa, {{XTK_PKINFO_RSA_N, {0xc5, 0x01}}}},
         rsa_head + "[Internal error, could not get RSA parameters.]\n",
         1},
        {"DSA without its generator and public value",
         {&dsa, {{XTK_PKINFO_DSA_P, {0xff}}, {XTK_PKINFO_DSA_Q, {0x0b}}}},
         dsa_head + "[Internal error, could not get DSA parameters.]\n",
         1},
        {"key type 3", {&ec, {}}, "Algorithm name   (lib) : ec{sign{ecdsa}}\n"
                                  "Algorithm name (X.509) : EC\n"
                                  "[Pretty print doesn't support this key type.]\n",
         0},
        {"RSA",
         {&rsa, {{XTK_PKINFO_RSA_N, {0xc5, 0x01}}, {XTK_PKINFO_RSA_E, {0x01, 0x00, 0x01}}}},
         rsa_head + "Modulus n  (  16 bits) : \n"
                    "  c501\n"
                    "Exponent e (  17 bits) : 10001\n",
         0},
        {"DSA",
         {&dsa,
          {{XTK_PKINFO_DSA_P, {0xff}},
           {XTK_PKINFO_DSA_Q, {0x0b}},
           {XTK_PKINFO_DSA_G, {0x02}},
           {XTK_PKINFO_DSA_Y, {0x01, 0x00}}}},
         dsa_head + "Modulus p     (   8 bits) : ff\n"
                    "Group order q (   4 bits) : b\n"
                    "Generator g   (   2 bits) : 2\n"
                    "Public key y  (   9 bits) : 100\n",
         0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        iprintf_reset();
        int result = -1;
        // The line after the key stands at the start level: every level the
        // renderer opened is closed.
        EXPECT_EQ(captured([&] {
                      result = dump_public_key(&c.key);
                      iprintf("next\n");
                  }),
                  c.out + "next\n");
        EXPECT_EQ(result, c.result);
    }
}

} // namespace
