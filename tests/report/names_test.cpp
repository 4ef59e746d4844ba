/*
 * Checks the text printed for a CRL's issuer alternative names and the text form of IP addresses.
 * For the names, a CRL is built from a spec and decoded, its names are fetched with the toolkit's
 * getter, and dump_names prints them while the output is captured. Tests that need another
 * indentation set it on the printer before rendering. The address cases call ip_address_text
 * directly on raw bytes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "report/address.h"
#include "report/iprintf.h"
#include "report/report.h"
#include "tests/report/capture.h"
#include "tests/support/material.h"

namespace {

using report_test::captured;
using report_test::decoded;
using report_test::Printer;

// The issuer alternative names of a CRL that carries these.
struct Names {
    // Held beside list so that the CRL lives as long as the list is in use; nothing here frees
    // list.
    xtk_crl_ptr crl;
    xtk_general_name *list = nullptr;

    explicit Names(const ts::GeneralNames &names)
    {
        ts::CrlSpec spec;
        spec.issuer_alt_names = names;
        crl = decoded(spec);
        int critical = 0;
        EXPECT_EQ(xtk_x509_crl_get_issuer_alternative_names(crl.get(), &list, &critical), 0);
        EXPECT_NE(list, nullptr);
    }
};

std::string render(xtk_general_name *list, int *result)
{
    return captured([&] {
        *result = dump_names(list);
        // Comes out at the level dump_names left, so a level left open shows as extra blanks
        // before it.
        iprintf("next\n");
    });
}

TEST_F(Printer, NamesAsTheExampleShowsThem)
{
    Names names("otherName:1.2.3.4;UTF8:some, dirName:CN=CA 2/O=Org, IP:10.1.2.200");
    // The arguments are width, indentation and step. Zero width and step are not taken literally:
    // the nested line still goes two columns deeper, and its 60 columns are not broken.
    iprintf_set(0, 2, 0);
    int result = -1;
    // The first part keeps the order of the list, the second goes by type, so IP comes before DN
    // there. The other name is listed but has no value line.
    EXPECT_EQ(render(names.list, &result),
              "  Following names detected = \n"
              "    OTHER (other name), DN (directory name), IP (ip address)\n"
              "  Viewing specific name types = \n"
              "    IP  = 10.1.2.200\n"
              "    DN = <CN=CA 2, O=Org>\n"
              "  next\n");
    EXPECT_EQ(result, 1);
}

TEST_F(Printer, ANullListOfNames)
{
    iprintf_set(0, 2, 0);
    int result = -1;
    EXPECT_EQ(render(nullptr, &result),
              "  Following names detected = \n"
              "    n/a\n"
              "  Viewing specific name types = \n"
              "  No names of type IP, DNS, URI, EMAIL, RID, or DN detected.\n"
              "  next\n");
    EXPECT_EQ(result, 0);
}

TEST_F(Printer, NamesFamilyByFamily)
{
    // 19 characters and 100 more make 119: at indentation 4 the first 75 end at column 79, and the
    // other 44 go on the next line.
    const std::string long_uri = "http://crl.example/" + std::string(100, 'p');
    Names names("URI:http://crl.example/a#i, IP:2001:db8::1, DNS:ca.example, "
                "email:ca@example.org, RID:1.2.3.4, IP:192.0.2.7, dirName:CN=Two, "
                "DNS:b#I.example, otherName:1.2.3.4;UTF8:x, URI:" + long_uri);
    int result = -1;
    std::string out = render(names.list, &result);
    EXPECT_EQ(out,
              "Following names detected = \n"
              "  URI (uniform resource indicator), IP (ip address), DNS (domain name server \n"
              "  name), EMAIL (rfc822), RID (registered identifier), IP (ip address), DN \n"
              "  (directory name), DNS (domain name server name), OTHER (other name), URI \n"
              "  (uniform resource indicator)\n"
              "Viewing specific name types = \n"
              "  IP  = 2001:db8::1\n"
              "  IP  = 192.0.2.7\n"
              "  DNS = ca.example\n"
              "  DNS = b#I.example\n"
              "  URI = http://crl.example/a#i\n"
              "  URI = \n"
              "    " + long_uri.substr(0, 75) + "\n"
              "    " + long_uri.substr(75) + "\n"
              "  EMAIL = ca@example.org\n"
              "  RID = 1.2.3.4\n"
              "  DN = <CN=Two>\n"
              "next\n");
    EXPECT_EQ(result, 1);

    // A second rendering of the same list shows the same.
    EXPECT_EQ(render(names.list, &result), out);
}

TEST_F(Printer, NamesWithoutViewedValues)
{
    Names names("otherName:1.2.3.4;UTF8:x, otherName:1.2.3.5;UTF8:y");
    int result = -1;
    EXPECT_EQ(render(names.list, &result),
              "Following names detected = \n"
              "  OTHER (other name), OTHER (other name)\n"
              "Viewing specific name types = \n"
              "No names of type IP, DNS, URI, EMAIL, RID, or DN detected.\n"
              "next\n");
    // The result tells whether a value was viewed, not whether names were found: two are listed
    // here, yet it is 0.
    EXPECT_EQ(result, 0);
}

TEST(AddressText, ByLength)
{
    using B = std::vector<unsigned char>;
    // The length picks the form: 4 bytes dotted, 16 an IPv6 text, the other lengths here plain hex
    // digits, and no bytes an empty string.
    struct Case {
        B bytes;
        const char *text;
    } cases[] = {
        {{192, 0, 2, 1}, "192.0.2.1"},
        {{10, 1, 2, 200}, "10.1.2.200"},
        {{255, 255, 255, 255}, "255.255.255.255"},
        {{0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, "2001:db8::1"},
        {B(16, 0), "::"},
        {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, "::1"},
        {{0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "1::"},
        // One zero group is no run; of two runs the longer, then the first.
        {{0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1}, "2001:db8:0:1:1:1:1:1"},
        {{0x20, 0x01, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1}, "2001:0:0:1::1"},
        {{0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1}, "2001:db8::1:0:0:1"},
        {{0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xab, 0xcd, 0xef}, "fe80::ab:cdef"},
        {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 192, 0, 2, 1}, "::ffff:192.0.2.1"},
        // Not mapped: the embedded-address form is for that prefix only.
        {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4}, "::102:304"},
        {{192, 0, 2, 0, 255, 255, 255, 0}, "c0000200ffffff00"},
        {{}, ""},
        {{1, 2, 0xab}, "0102ab"},
    };
    // For the empty case data() may be null, so the length has to decide before a byte is read.
    for (const Case &c : cases)
        EXPECT_EQ(ip_address_text(c.bytes.data(), c.bytes.size()), c.text);
}

} // namespace
