// Name texts: escaping, string types, RDN structure, attribute lookup.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <openssl/asn1.h>

#include "platform/x509/escape.h"
#include "platform/x509/x509.hpp"
#include "tests/xtk/builder.h"

namespace {

using namespace std::string_literals;

// Checks how names become text: the escaping of single strings, the joining of a whole issuer
// name, and the lookup of attributes by key. The escaping test calls the function directly. The
// other two put a name into a CRL with the test builder, decode that CRL and read the name back,
// so string types and encoded order pass through the real decoder. In both escape modes a control
// byte, or a byte that is not valid UTF-8, comes out as a backslash and two upper-case hex digits.
struct EscapeCase {
    // Some literals in the table are split, as in "a\x80" "b", because a hex escape would
    // otherwise swallow the hex digits that follow it.
    std::string in;
    std::string dn;
    std::string ia5;
};

TEST(Escape, DnValuesAndIa5Texts)
{
    // The DN form puts a backslash before separators and quotes, before a leading "#" or space and
    // before a trailing space; in "#x#" only the first "#" changes. A lone space is both first and
    // last but gets one backslash. The other form leaves these alone and writes a backslash itself
    // as \5C, so that one from the input cannot pass for the start of an escape.
    const EscapeCase cases[] = {
        {"plain text", "plain text", "plain text"},
        {"a,b+c\"d\\e<f>g;h=i", "a\\,b\\+c\\\"d\\\\e\\<f\\>g\\;h=i",
         "a,b+c\"d\\5Ce<f>g;h=i"},
        {"#x#", "\\#x#", "#x#"},
        {" a  b ", "\\ a  b\\ ", " a  b "},
        {" ", "\\ ", " "},
        {"\0\x1f\x7f"s, "\\00\\1F\\7F", "\\00\\1F\\7F"},
        {"\x1b[2Jx\r\n", "\\1B[2Jx\\0D\\0A", "\\1B[2Jx\\0D\\0A"},
        {"caf\xc3\xa9 \xf0\x9f\x98\x80", "caf\xc3\xa9 \xf0\x9f\x98\x80",
         "caf\xc3\xa9 \xf0\x9f\x98\x80"},
        // C1 controls (U+0085, U+009B) but not U+00A0.
        {"\xc2\x85\xc2\x9b\xc2\xa0", "\\C2\\85\\C2\\9B\xc2\xa0",
         "\\C2\\85\\C2\\9B\xc2\xa0"},
        // Direction and invisible format characters, with the characters
        // next to each range, which stay: U+200A, U+200B, U+200F, U+2010;
        // U+2027, U+2028, U+202E, U+202F; U+2065, U+2066, U+2069, U+206A;
        // U+FEFE, U+FEFF.
        {"\xe2\x80\x8a\xe2\x80\x8b\xe2\x80\x8f\xe2\x80\x90",
         "\xe2\x80\x8a\\E2\\80\\8B\\E2\\80\\8F\xe2\x80\x90",
         "\xe2\x80\x8a\\E2\\80\\8B\\E2\\80\\8F\xe2\x80\x90"},
        {"\xe2\x80\xa7\xe2\x80\xa8\xe2\x80\xae\xe2\x80\xaf",
         "\xe2\x80\xa7\\E2\\80\\A8\\E2\\80\\AE\xe2\x80\xaf",
         "\xe2\x80\xa7\\E2\\80\\A8\\E2\\80\\AE\xe2\x80\xaf"},
        {"\xe2\x81\xa5\xe2\x81\xa6\xe2\x81\xa9\xe2\x81\xaa",
         "\xe2\x81\xa5\\E2\\81\\A6\\E2\\81\\A9\xe2\x81\xaa",
         "\xe2\x81\xa5\\E2\\81\\A6\\E2\\81\\A9\xe2\x81\xaa"},
        {"\xef\xbb\xbe\xef\xbb\xbf", "\xef\xbb\xbe\\EF\\BB\\BF",
         "\xef\xbb\xbe\\EF\\BB\\BF"},
        // A name that a right-to-left override shows reversed.
        {"\xe2\x80\xae" "AC lanoitaN\xe2\x80\xac Evil",
         "\\E2\\80\\AEAC lanoitaN\\E2\\80\\AC Evil",
         "\\E2\\80\\AEAC lanoitaN\\E2\\80\\AC Evil"},
        // Not UTF-8: stray bytes, truncation, overlong form, surrogate,
        // beyond U+10FFFF, lone continuation byte.
        {"\xff\xfe", "\\FF\\FE", "\\FF\\FE"},
        {"a\xc3", "a\\C3", "a\\C3"},
        {"\xe2\x82", "\\E2\\82", "\\E2\\82"},
        {"\xc0\xaf", "\\C0\\AF", "\\C0\\AF"},
        {"\xed\xa0\x80", "\\ED\\A0\\80", "\\ED\\A0\\80"},
        {"\xf4\x90\x80\x80", "\\F4\\90\\80\\80", "\\F4\\90\\80\\80"},
        {"a\x80" "b", "a\\80b", "a\\80b"},
        {"", "", ""},
    };
    for (const EscapeCase &c : cases) {
        EXPECT_EQ(xtk::escaped(c.in, xtk::escape_mode::dn_value), c.dn)
            << "dn: " << c.in;
        EXPECT_EQ(xtk::escaped(c.in, xtk::escape_mode::ia5), c.ia5)
            << "ia5: " << c.in;
    }
}

std::string issuer_text(const xb::Dn &issuer)
{
    xb::Crl spec;
    spec.issuer = issuer;
    const xb::Bytes der = xb::make_crl(spec);
    xtk_x509_crl *crl = xtk_x509_crl_allocate();
    // EXPECT is used because ASSERT returns without a value, which a function returning a string
    // cannot do.
    EXPECT_EQ(xtk_x509_crl_decode(
                  reinterpret_cast<const unsigned char *>(der.data()),
                  der.size(), crl),
              0);
    const char *text = nullptr;
    EXPECT_TRUE(xtk_x509_crl_get_issuer_name(crl, &text));
    // The text is copied before the CRL is freed, as it may belong to the CRL. A null text becomes
    // a string that matches no expected one.
    std::string result = text != nullptr ? text : "(null)";
    xtk_x509_crl_free(crl);
    return result;
}

TEST(NameText, TypesStructureAndStringTypes)
{
    struct Case {
        // An attribute's third member is its string type; a true fourth member puts it in the same
        // RDN as the attribute before it.
        xb::Dn issuer;
        std::string text;
    };
    // A BMPString holds two bytes for each character, high byte first: 00 e9 is U+00E9, or C3 A9
    // in UTF-8. Conversion comes before escaping, so 00 85 turns into C2 85 and is shown as
    // \C2\85.
    const int bmp = V_ASN1_BMPSTRING;
    const int printable = V_ASN1_PRINTABLESTRING;
    const Case cases[] = {
        {{{"C", "US"}, {"O", "Example Org"}, {"CN", "Example Issuing CA"}},
         "C=US, O=Example Org, CN=Example Issuing CA"},
        // Encoded order stands, and a multi-valued RDN joins with "+".
        {{{"CN", "a"}, {"OU", "b", 0x1000, true}, {"O", "c"}, {"C", "DE"}},
         "CN=a+OU=b, O=c, C=DE"},
        {{{"emailAddress", "ca@example.org"}, {"serialNumber", "42"},
          {"DC", "org"}, {"UID", "u1"}, {"L", "Town"}, {"ST", "State"}},
         "emailAddress=ca@example.org, serialNumber=42, DC=org, UID=u1, "
         "L=Town, ST=State"},
        {{{"1.2.3.4", "x"}}, "1.2.3.4=x"},
        {{{"CN", " #a,b "}}, "CN=\\ #a\\,b\\ "},
        // BMPString "Hié", then U+0007 and U+0085 inside one.
        {{{"CN", "\0H\0i\0\xe9"s, bmp}}, "CN=Hi\xc3\xa9"},
        {{{"CN", "\0a\0\x07\0\x85"s, bmp}}, "CN=a\\07\\C2\\85"},
        // T61String is read as Latin-1.
        {{{"CN", "caf\xe9", V_ASN1_T61STRING}}, "CN=caf\xc3\xa9"},
        // A type without a conversion keeps its bytes; a C1 control in
        // valid UTF-8 is escaped all the same.
        {{{"CN", "\xff" "a\x9b", V_ASN1_OBJECT_DESCRIPTOR}}, "CN=\\FFa\\9B"},
        {{{"CN", "a\xc2\x9b", V_ASN1_UTF8STRING}}, "CN=a\\C2\\9B"},
        {{{"CN", "\x1b]0;x\x07", printable}}, "CN=\\1B]0\\;x\\07"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(issuer_text(c.issuer), c.text);
}

// What collect gathers in one lookup; a stop_after of 0 sets no limit.
struct Collected {
    std::vector<std::string> values;
    size_t stop_after = 0;
};

bool collect(const char *value, void *arg)
{
    auto *c = static_cast<Collected *>(arg);
    c->values.emplace_back(value);
    // Returning true ends the lookup, and the lookup then returns true itself.
    return c->stop_after != 0 && c->values.size() >= c->stop_after;
}

TEST(NameAttributes, KeysByAnyNameInAnyCase)
{
    xb::Crl spec;
    // The two OU values show the order of the callbacks and the early stop. The comma in "a,b"
    // shows that values arrive escaped, as a\,b.
    spec.issuer = {{"C", "US"},      {"O", "a,b"},       {"OU", "x"},
                   {"OU", "y"},      {"1.2.3.4", "v"}, {"CN", "Issuer"}};
    const xb::Bytes der = xb::make_crl(spec);
    xtk_x509_crl *crl = xtk_x509_crl_allocate();
    ASSERT_EQ(xtk_x509_crl_decode(
                  reinterpret_cast<const unsigned char *>(der.data()),
                  der.size(), crl),
              0);
    struct Case {
        const char *key;
        int result;
        std::vector<std::string> values;
    };
    const std::vector<std::string> ou = {"x", "y"};
    const Case cases[] = {
        {"OU", 0, ou},
        {"ou", 0, ou},
        {"organizationalUnitName", 0, ou},
        {"ORGANIZATIONALUNITNAME", 0, ou},
        {"2.5.4.11", 0, ou},
        {"O", 0, {"a\\,b"}},
        {"1.2.3.4", 0, {"v"}},
        {"L", 0, {}},
        {"l", 0, {}},
        {"emailaddress", 0, {}},
        {"nosuchtype", -1, {}},
        {"1.2.3.5", -1, {}},
        {"", -1, {}},
    };
    for (const Case &c : cases) {
        Collected got;
        // No limit is set in got, so collect never asks to stop and each of these lookups returns
        // false, whether or not it found values.
        EXPECT_EQ(xtk_x509_crl_issuer_attributes(crl, c.key, collect, &got),
                  c.result == 1)
            << c.key;
        EXPECT_EQ(got.values, c.values) << c.key;
    }
    Collected first;
    // With a limit of one, the lookup ends at "x" and must not go on to "y".
    first.stop_after = 1;
    EXPECT_TRUE(xtk_x509_crl_issuer_attributes(crl, "ou", collect, &first));
    EXPECT_EQ(first.values, std::vector<std::string>{"x"});
    xtk_x509_crl_free(crl);
}

} // namespace
