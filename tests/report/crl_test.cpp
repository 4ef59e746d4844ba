/*
 * Compares the text that dump_crl(), dump_reason() and print_crl_json() write with what is
 * expected of them. Most tests fill a ts::CrlSpec, let decoded() turn it into a CRL object, run
 * the printer inside captured() and compare the bytes with a literal. The last two tests instead
 * print the same CRL twice, with the printer's shortcuts and in reference mode, and want equal
 * bytes. The printer's indentation and held text are global and outlive a call, so tests either
 * reset them or check that one report leaves them right for the next. The labels of get_ext() are
 * checked directly, without any printing.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "report/iprintf.h"
#include "report/report.h"
#include "runtime/state.h"
#include "tests/report/capture.h"
#include "tests/support/material.h"

namespace {

using report_test::captured;
using report_test::decoded;
using report_test::Printer;

// The expected texts spell these times out by hand, as does the encoded form that
// ReportsThatStopEarly searches for ("260101120000Z", "251220083000Z"). Changing a value here
// means changing those strings too.
const std::time_t this_update = ts::utc(2026, 1, 1, 12, 0, 0);
const std::time_t next_update = ts::utc(2026, 1, 8, 12, 0, 0);
const std::time_t revoked_1 = ts::utc(2025, 12, 20, 8, 30, 0);
const std::time_t revoked_2 = ts::utc(2025, 12, 24, 23, 59, 59);
// The zeros and the single second show whether the report pads its fields: the text must read
// 00:00:01.
const std::time_t invalid_2 = ts::utc(2025, 12, 22, 0, 0, 1);

// Sets the two update times alone. The issuer that the expected texts show is the default of
// ts::CrlSpec, so a change of that default breaks them.
ts::CrlSpec base_spec()
{
    ts::CrlSpec spec;
    spec.this_update = this_update;
    spec.next_update = next_update;
    return spec;
}

// The first lines of every report of base_spec().
const std::string head =
    "CRL = \n"
    "  IssuerName = <C=US, O=Example Org, CN=Example Issuing CA>\n"
    "  ThisUpdate = 2026-01-01T12:00:00Z\n"
    "  NextUpdate = 2026-01-08T12:00:00Z\n"
    "  Extensions = \n";

// Decodes the spec afresh, so two calls share nothing but the printer's global state. The return
// value of dump_crl() goes to result if the caller gives one; a null pointer means that the caller
// does not care.
std::string report_of(const ts::CrlSpec &spec, int *result = nullptr)
{
    auto crl = decoded(spec);
    // -1 is neither of the values that the tests expect from dump_crl(), 0 for a whole report and
    // 1 for one that stopped, so a result that was not set cannot pass for either.
    int got = -1;
    std::string out = captured([&] { got = dump_crl(crl.get()); });
    if (result)
        *result = got;
    return out;
}

// One CRL with extensions of its own and two entries that carry different ones, compared as a
// whole, so that the order of the lines and the depth of each are fixed along with the values. The
// first entry has no hold code and the second no reason, and a field that is absent gets no line.
TEST_F(Printer, TheCompleteReport)
{
    ts::CrlSpec spec = base_spec();
    // Hexadecimal input is printed in lower case: 1F becomes 1f.
    spec.crl_number_hex = "1F";
    spec.issuer_alt_names = "IP:192.0.2.1";
    spec.issuer_alt_names_critical = true;
    ts::Revoked first;
    first.serial_hex = "1A2B";
    first.date = revoked_1;
    first.reason = 1;  // keyCompromise
    ts::Revoked second;
    // The leading zero is dropped in the report: 03C4... is printed as 3c4..., which leaves an odd
    // number of digits.
    second.serial_hex = "03C4D5E6F708192A3B4C";
    second.date = revoked_2;
    // A hold code that the report knows is printed by name, here CallIssuer. For one it does not
    // know, see the entry "odd" in ReportsOfOtherShapes.
    second.hold_oid = "1.2.840.10040.2.2";
    second.hold_critical = true;
    second.invalidity = invalid_2;
    spec.revoked = {first, second};

    int result = -1;
    std::string out = report_of(spec, &result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(out, head +
                       "    Available = issuer alternative names(critical), CRL number\n"
                       "    IssuerAltNames = \n"
                       "    Following names detected = \n"
                       "      IP (ip address)\n"
                       "    Viewing specific name types = \n"
                       "      IP  = 192.0.2.1\n"
                       "      [CRITICAL]\n"
                       "    CRLNumber = 1f\n"
                       "    RevokedCertList = \n"
                       "      % Entry 1\n"
                       "      SerialNumber = 1a2b\n"
                       "      RevocationDate = 2025-12-20T08:30:00Z\n"
                       "      Extensions = \n"
                       "        Available = CRL reason code\n"
                       "        ReasonCode = KeyCompromise \n"
                       "      % Entry 2\n"
                       "      SerialNumber = 3c4d5e6f708192a3b4c\n"
                       "      RevocationDate = 2025-12-24T23:59:59Z\n"
                       "      Extensions = \n"
                       "        Available = hold instruction code(critical), invalidity date\n"
                       "        HoldInstCode = CallIssuer\n"
                       "            [CRITICAL]\n"
                       "        InvalidityDate = 2025-12-22T00:00:01Z\n");

    // The closing outdents stay held, and the next report starts at 0.
    EXPECT_EQ(iprintf_held(), 8u);
    // Each "#i" takes two bytes, so 8 held bytes are four outdents. With a step of 2 they take the
    // indentation from 8 to 0, but only once further text is printed; until then ipf_indent still
    // shows the level of the last entry's extensions.
    EXPECT_EQ(ipf_indent, 8);
    // There is no iprintf_reset() before this second run. If the held outdents were lost, its
    // first line would start at column 8 and the comparison would fail.
    std::string again = report_of(spec);
    EXPECT_EQ(again, out);
    EXPECT_EQ(ipf_indent, 8);
}

// Each case gives only what follows the common first lines; the loop puts head in front. The cases
// cover missing parts, critical marks, unknown extensions and wrapped lines.
TEST_F(Printer, ReportsOfOtherShapes)
{
    struct Case {
        const char *what;
        ts::CrlSpec spec;
        std::string body;  // after the "Extensions = " line
    };
    std::vector<Case> cases;

    cases.push_back({"no extensions, no entries", base_spec(),
                     "    Available = (not available)\n"
                     "    RevokedCertList = \n"
                     "      (not present)\n"});

    {
        // The mark stands on a line of its own, one step deeper than the number it belongs to, and
        // also behind the label in the Available line.
        ts::CrlSpec spec = base_spec();
        spec.crl_number_hex = "05";
        spec.crl_number_critical = true;
        spec.delta_hex = "04";
        spec.delta_critical = true;
        cases.push_back({"critical numbers", spec,
                         "    Available = CRL number(critical), delta CRL indicator(critical)\n"
                         "    CRLNumber = 5\n"
                         "      [CRITICAL]\n"
                         "    DeltaCRLIndicator = 4\n"
                         "      [CRITICAL]\n"
                         "    RevokedCertList = \n"
                         "      (not present)\n"});
    }
    {
        ts::CrlSpec spec = base_spec();
        // Zero is a value and not a sign of absence: the extension must be listed as available and
        // its number printed as 0.
        spec.delta_hex = "0";
        cases.push_back({"a delta CRL indicator of zero", spec,
                         "    Available = delta CRL indicator\n"
                         "    DeltaCRLIndicator = 0\n"
                         "    RevokedCertList = \n"
                         "      (not present)\n"});
    }
    {
        // No value of a viewed type: no mark, although critical.
        ts::CrlSpec spec = base_spec();
        // This is a single name, an otherName whose value is the UTF-8 text. Its type is reported
        // as detected, but it is not one of those whose values are shown.
        spec.issuer_alt_names = "otherName:1.2.3.4;UTF8:some";
        spec.issuer_alt_names_critical = true;
        cases.push_back({"critical names without a value", spec,
                         "    Available = issuer alternative names(critical)\n"
                         "    IssuerAltNames = \n"
                         "    Following names detected = \n"
                         "      OTHER (other name)\n"
                         "    Viewing specific name types = \n"
                         "    No names of type IP, DNS, URI, EMAIL, RID, or DN detected.\n"
                         "    RevokedCertList = \n"
                         "      (not present)\n"});
    }
    {
        // An entry without extensions still gets its Extensions heading, with "(not available)"
        // below it. Labels are listed in the report's own order and not in that of the spec: hold
        // sets its hold code before its reason, and the reason comes first.
        ts::CrlSpec spec = base_spec();
        ts::Revoked plain;
        plain.serial_hex = "0A";
        plain.date = revoked_1;
        ts::Revoked hold;
        hold.serial_hex = "0B";
        hold.date = revoked_1;
        hold.hold_oid = "1.2.840.10040.2.1";
        hold.reason = 6;
        hold.reason_critical = true;
        // With this third label the Available line has to wrap. Up to and including "invalidity "
        // it takes 8 + 12 + 27 + 23 + 11 = 81 bytes; the blank may stand in column 81, and
        // "date(critical)" moves to the next line, one step deeper.
        hold.invalidity = invalid_2;
        hold.invalidity_critical = true;
        ts::Revoked odd;
        odd.serial_hex = "0C";
        odd.date = revoked_2;
        // A hold code without a known name is printed as its number after "OID = ".
        odd.hold_oid = "1.3.6.1.4.1.99999.7";
        // An extension that the report does not know is listed as "unknown", even a critical one,
        // and the report still returns 0. The second identifier gets the label for private
        // internet extensions instead.
        odd.extra = {{"1.2.3.4", true, ts::der_null()},
                     {"1.3.6.1.5.5.7.1.77", false, ts::der_null()}};
        spec.revoked = {plain, hold, odd};
        cases.push_back({"entries with every mark", spec,
                         "    Available = (not available)\n"
                         "    RevokedCertList = \n"
                         "      % Entry 1\n"
                         "      SerialNumber = a\n"
                         "      RevocationDate = 2025-12-20T08:30:00Z\n"
                         "      Extensions = \n"
                         "        Available = (not available)\n"
                         "      % Entry 2\n"
                         "      SerialNumber = b\n"
                         "      RevocationDate = 2025-12-20T08:30:00Z\n"
                         "      Extensions = \n"
                         "        Available = CRL reason code(critical), hold instruction code, "
                         "invalidity \n"
                         "          date(critical)\n"
                         "        ReasonCode = CertificateHold \n"
                         "          [CRITICAL]\n"
                         "        HoldInstCode = None\n"
                         "        InvalidityDate = 2025-12-22T00:00:01Z\n"
                         "          [CRITICAL]\n"
                         "      % Entry 3\n"
                         "      SerialNumber = c\n"
                         "      RevocationDate = 2025-12-24T23:59:59Z\n"
                         "      Extensions = \n"
                         "        Available = private internet extensions, hold instruction code, \n"
                         "          unknown(critical)\n"
                         "        HoldInstCode = OID = 1.3.6.1.4.1.99999.7\n"});
    }
    {
        // Every CRL extension number that a real CRL can carry: the line
        // wraps, its continuation one level deeper.
        ts::CrlSpec spec = base_spec();
        spec.crl_number_hex = "01";
        spec.delta_hex = "01";
        spec.issuer_alt_names = "DNS:ca.example";
        // The values are built with an explicit length because some hold a zero byte, at which a
        // plain C string would end.
        spec.extra = {
            {"2.5.29.35", false, std::string("\x30\x03\x80\x01\x01", 5)},  // AKI
            {"1.3.6.1.5.5.7.1.1", false, std::string("\x30\x00", 2)},      // AIA
            {"2.5.29.28", true, std::string("\x30\x03\x81\x01\xff", 5)},   // IDP
            {"2.5.29.46", false, std::string("\x30\x00", 2)},              // freshest
        };
        // The first line ends after "authority ", at 4 + 12 + 26 + 26 + 10 = 78 bytes, since
        // "information" no longer fits. The break falls between the words of one label, because
        // any blank will do.
        cases.push_back({"a long Available line", spec,
                         "    Available = authority key identifier, issuer alternative names, "
                         "authority \n"
                         "      information access, CRL number, issuing distribution point(critical), \n"
                         "      delta CRL indicator, unknown\n"
                         "    IssuerAltNames = \n"
                         "    Following names detected = \n"
                         "      DNS (domain name server name)\n"
                         "    Viewing specific name types = \n"
                         "      DNS = ca.example\n"
                         "    CRLNumber = 1\n"
                         "    DeltaCRLIndicator = 1\n"
                         "    RevokedCertList = \n"
                         "      (not present)\n"});
    }

    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Drops what the previous case left held and its indentation, so that a case does not
        // depend on how the one before it ended.
        iprintf_reset();
        int result = -1;
        EXPECT_EQ(report_of(c.spec, &result), head + c.body);
        EXPECT_EQ(result, 0);
    }
}

// The whole NextUpdate line is left out, not printed with an empty value. That changes the first
// lines, so head cannot be used here. The flag wins over the next_update that base_spec() has set.
TEST_F(Printer, ACrlWithoutNextUpdate)
{
    ts::CrlSpec spec = base_spec();
    spec.no_next_update = true;
    EXPECT_EQ(report_of(spec),
              "CRL = \n"
              "  IssuerName = <C=US, O=Example Org, CN=Example Issuing CA>\n"
              "  ThisUpdate = 2026-01-01T12:00:00Z\n"
              "  Extensions = \n"
              "    Available = (not available)\n"
              "    RevokedCertList = \n"
              "      (not present)\n");
}

TEST_F(Printer, HoldCodesTooLongForTheirLine)
{
    std::string oid = "1.3.6.1.4.1";
    // Starts at 11 bytes and grows by 7, so it stops at 11 + 20 * 7 = 151: enough for two full
    // lines and a rest.
    while (oid.size() < 150)
        oid += ".123456";
    ts::CrlSpec spec = base_spec();
    ts::Revoked entry;
    entry.serial_hex = "01";
    entry.date = revoked_1;
    entry.hold_oid = oid;
    spec.revoked = {entry};

    std::string out = report_of(spec);
    // The code moves to a line of its own one step deeper and is split
    // into lines of 79 bytes.
    std::string want = "        HoldInstCode = OID = \n";
    // A line at indentation 10 has room for 80 - 10 - 1 = 69 bytes of an unbroken word, so the 151
    // bytes are split into 69, 69 and 13.
    for (size_t i = 0; i < oid.size(); i += 69)
        want += "          " + oid.substr(i, 69) + "\n";
    EXPECT_NE(out.find(want), std::string::npos) << out;
    // The code is the last thing in the report: the outdents that follow it are held and add no
    // bytes.
    EXPECT_EQ(out.substr(out.size() - want.size()), want);
}

// Goes through the codes 0 to 10 one by one. Code 7 has no name, and its line is printed all the
// same with nothing after the equals sign. The blank behind each name is part of the output.
TEST_F(Printer, ReasonCodesAsEntriesCarryThem)
{
    struct Case {
        int code;
        const char *text;
    } cases[] = {
        {0, "Unspecified "},        {1, "KeyCompromise "},
        {2, "CACompromise "},       {3, "AffiliationChanged "},
        {4, "Superseded "},         {5, "CessationOfOperation "},
        {6, "CertificateHold "},    {7, ""},
        {8, "RemoveFromCRL "},      {9, "PrivilegeWithdrawn "},
        {10, "AACompromise "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        ts::CrlSpec spec = base_spec();
        ts::Revoked entry;
        entry.date = revoked_1;
        entry.reason = c.code;
        spec.revoked = {entry};
        std::string out = report_of(spec);
        // The line feed and eight blanks in front tie the match to the start of a line at the
        // depth of an entry's extensions.
        EXPECT_NE(out.find("\n        ReasonCode = " + std::string(c.text) + "\n"),
                  std::string::npos)
            << out;
    }
}

// Here the argument is a set of bits and not a single code, so several names can share the line.
// No bits, or a bit without a name such as 0x100, give an empty line and still return 0.
TEST_F(Printer, ReasonFlags)
{
    struct Case {
        int flags;
        const char *line;
    } cases[] = {
        {0, "\n"},
        {XTK_REASON_KEY_COMPROMISE | XTK_REASON_CA_COMPROMISE, "KeyCompromise CACompromise \n"},
        {XTK_REASON_PRIVILEGE_WITHDRAWN, "PrivilegeWithdrawn \n"},
        {0x100, "\n"},
        // Table order, whatever the order of the bits.
        {XTK_REASON_AA_COMPROMISE | XTK_REASON_UNSPECIFIED | XTK_REASON_REMOVE_FROM_CRL,
         "Unspecified RemoveFromCRL AACompromise \n"},
        {XTK_REASON_AFFILIATION_CHANGED | XTK_REASON_SUPERSEDED |
             XTK_REASON_CESSATION_OF_OPERATION | XTK_REASON_CERTIFICATE_HOLD,
         "AffiliationChanged Superseded CessationOfOperation CertificateHold \n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.flags);
        int result = -1;
        EXPECT_EQ(captured([&] { result = dump_reason(c.flags); }), c.line);
        EXPECT_EQ(result, 0);
    }
}

// Names are the CRL's bytes: markup, control bytes and long values reach the
// report as text, however they look.
TEST_F(Printer, IssuerNamesArePrintedAsTheyAre)
{
    // Taken as markup, the three "#i" in the common name would outdent below zero, which ends the
    // program with an error. The printer must therefore treat them as plain bytes.
    ts::CrlSpec spec = base_spec();
    std::string long_value(3000, 'v');
    // The literal is split after \x01 because the letters b and e that follow are hexadecimal
    // digits and would become part of the escape.
    spec.issuer = {{"CN", "a#i#i#i b#I#I"}, {"O", "tab\there\x01" "bell\x07"}, {"OU", long_value}};
    auto crl = decoded(spec);
    const char *name = nullptr;
    // The name as the library gives it is the reference for the printed one. It must come without
    // control bytes, since the report has to match it exactly and is checked for such bytes at the
    // end.
    ASSERT_TRUE(xtk_x509_crl_get_issuer_name(crl.get(), &name));
    ASSERT_NE(std::string(name).find("CN=a#i#i#i b#I#I"), std::string::npos) << name;

    // The extra line shows where the report leaves the printer: "after" has to start at column 0,
    // so the indents and outdents of the report balance in spite of the markup in the name.
    std::string out = captured([&] {
        dump_crl(crl.get());
        iprintf("after\n");
    });
    ASSERT_EQ(out.substr(0, 6), "CRL = ");
    // The name, from "<" to ">", joined again from its wrapped lines.
    size_t open = out.find('<');
    // The first ">" closes the name, as none of the values contains one.
    size_t close = out.find('>');
    ASSERT_NE(close, std::string::npos);
    std::string joined;
    std::string wrapped = out.substr(open, close + 1 - open);
    // Walks the name line by line, leaving out the line feeds and the four blanks in front of each
    // continuation. A blank at which a line was broken stays at the end of that line, so plain
    // joining gives the name back.
    for (size_t start = 0, end; start < wrapped.size(); start = end + 1) {
        end = wrapped.find('\n', start);
        if (end == std::string::npos)
            end = wrapped.size();
        std::string line = wrapped.substr(start, end - start);
        if (start > 0) {
            EXPECT_EQ(line.substr(0, 4), "    ");  // one step below the heading
            line.erase(0, 4);
        }
        joined += line;
    }
    EXPECT_EQ(joined, "<" + std::string(name) + ">");
    EXPECT_NE(out.find("\n  ThisUpdate = 2026-01-01T12:00:00Z\n"), std::string::npos);
    EXPECT_NE(out.find("\nafter\n"), std::string::npos);
    // Bytes from 0x80 upwards pass this check; the cast keeps them from counting as negative where
    // char is signed.
    for (char c : out)
        EXPECT_TRUE(c == '\n' || (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f))
            << "control byte " << int(c);
}

// A CRL whose time text (as encoded) has a letter in place of its last
// digit: libcrypto decodes it, but the time cannot be read.
xtk_crl_ptr with_bad_time(const ts::CrlSpec &spec, const std::string &time)
{
    ts::Bytes der = ts::make_crl_der(spec);
    size_t at = der.find(time);
    EXPECT_NE(at, std::string::npos);
    // The text ends in Z, so the last digit is at size - 2: in "260101120000Z", 13 bytes long,
    // that is index 11.
    der[at + time.size() - 2] = 'x';
    xtk_crl_ptr crl(xtk_x509_crl_allocate());
    EXPECT_EQ(xtk_x509_crl_decode(reinterpret_cast<const unsigned char *>(der.data()), der.size(),
                                  crl.get()),
              0);
    return crl;
}

// A failed read ends the report there: an "[error]" line one step deeper than the level reached,
// nothing after it, and 1 as the result. With ThisUpdate unreadable, the good NextUpdate is not
// printed either; with the first entry broken, the second does not appear.
TEST_F(Printer, ReportsThatStopEarly)
{
    ts::CrlSpec spec = base_spec();
    ts::Revoked first;
    first.serial_hex = "11";
    first.date = revoked_1;
    // Both entries have the same date, and with_bad_time() changes the first one it finds, so the
    // failure comes in entry 1.
    ts::Revoked second = first;
    second.serial_hex = "22";
    spec.revoked = {first, second};
    // Taken before any failure, as the measure for the reports that follow each failed one.
    const std::string good = report_of(spec);

    struct Case {
        const char *what;
        xtk_crl_ptr crl;
        std::string out;
    } cases[] = {
        // An object that holds no CRL has no issuer name.
        {"no issuer name", xtk_crl_ptr(xtk_x509_crl_allocate()),
         "CRL = \n"
         "    [error]\n"},
        {"no update times", with_bad_time(spec, "260101120000Z"),
         "CRL = \n"
         "  IssuerName = <C=US, O=Example Org, CN=Example Issuing CA>\n"
         "    [error]\n"},
        {"an entry without its date", with_bad_time(spec, "251220083000Z"),
         head +
             "    Available = (not available)\n"
             "    RevokedCertList = \n"
             "      % Entry 1\n"
             "      SerialNumber = 11\n"
             "        [error]\n"},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.what);
        int result = -1;
        EXPECT_EQ(captured([&] { result = dump_crl(c.crl.get()); }), c.out);
        EXPECT_EQ(result, 1);
        // Every level is closed: the next report stands where this one did.
        EXPECT_EQ(report_of(spec), good);
    }
}

// The labels run from 0 to 23, with 23 standing for extensions that are not known. A number
// outside that range, on either side, gives the text "failure" and not a null pointer; the null at
// index 24 ends the table.
TEST(ExtensionLabels, ByNumber)
{
    EXPECT_STREQ(get_ext(0), "authority key identifier");
    EXPECT_STREQ(get_ext(XTK_EXT_ISSUER_ALT_NAME), "issuer alternative names");
    EXPECT_STREQ(get_ext(XTK_EXT_CRL_NUMBER), "CRL number");
    EXPECT_STREQ(get_ext(XTK_EXT_DELTA_CRL_INDICATOR), "delta CRL indicator");
    EXPECT_STREQ(get_ext(XTK_EXT_REASON_CODE), "CRL reason code");
    EXPECT_STREQ(get_ext(22), "certificate issuer");
    EXPECT_STREQ(get_ext(23), "unknown");
    EXPECT_STREQ(get_ext(24), "failure");
    EXPECT_STREQ(get_ext(-1), "failure");
    EXPECT_EQ(ext_table[24], nullptr);
}

// The listing for scripts goes where the report goes: one line through the
// printer's sink, none of it past the held text of the report.
TEST_F(Printer, TheJsonListingGoesThroughThePrintersSink)
{
    const ts::CrlSpec spec = base_spec();
    const ts::Bytes der = ts::make_crl_der(spec);
    auto crl = decoded(spec);
    // The entry is given pointers into der and crl, so both have to live as long as it is used.
    // Slot and issuer are the strings set here: the listing shows "an issuer" and not the issuer
    // name in the CRL.
    crl_entry entry{reinterpret_cast<const unsigned char *>(der.data()), der.size(), "3",
                    crl.get(), "an issuer"};
    // The four bytes of "held" are waiting when the listing is written. They must not show up in
    // its output and must still be held afterwards.
    const std::string out = captured([&] {
        iprintf("held");
        print_crl_json(&entry, nullptr, true);
    });
    ASSERT_FALSE(out.empty());
    // rfind() from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(out.rfind("{\"slot\":\"3\",\"issuer\":\"an issuer\",", 0), 0u) << out;
    // The first line feed is also the last byte, which makes the output exactly one line.
    EXPECT_EQ(out.find('\n'), out.size() - 1);
    EXPECT_EQ(out[out.size() - 2], '}');
    EXPECT_EQ(iprintf_held(), 4u);
}

// The entries that the listing writes straight into the sink are the
// bytes that the writer makes of them (the printer's reference mode).
TEST_F(Printer, JsonEntriesWrittenStraightAreTheWritersBytes)
{
    // The mix is meant to reach both ways of writing an entry: a negative serial, a serial of 20
    // bytes, reasons with and without a name, and entries with hardly any fields.
    ts::CrlSpec spec = base_spec();
    spec.revoked = {{.serial_hex = "01", .reason = 1, .invalidity = ts::utc(2026, 1, 1)},
                    {.serial_hex = "-5", .hold_oid = "1.2.840.10040.2.2"},
                    {.serial_hex = std::string(40, 'f'), .reason = 7},
                    {.serial_hex = "0a", .reason = 6, .hold_oid = "1.2.840.10040.2.3",
                     .invalidity = ts::utc(2025, 12, 31)},
                    {.serial_hex = "7fff"}};
    for (int reason = 0; reason <= 10; reason++)
        spec.revoked.push_back({.serial_hex = "1" + std::to_string(reason), .reason = reason});
    // Dates on either side of midnight and back, as the times of a walk
    // keep their day; a serial past the room of the common ones; a hold
    // code too long for the room of one entry.
    for (const std::time_t date : {ts::utc(2025, 12, 31, 23, 59, 59), ts::utc(2026, 1, 1),
                                   ts::utc(2025, 12, 31, 0, 0, 1), ts::utc(1999, 12, 31)})
        spec.revoked.push_back({.serial_hex = "2a", .date = date, .invalidity = date + 1});
    // 140 digits are a serial of 70 bytes, far above the 20 that certificates and CRLs normally
    // keep to.
    spec.revoked.push_back({.serial_hex = std::string(140, 'e')});
    std::string long_oid = "1.2";
    // Stops once the code alone is at least sink::line_room bytes long, so its entry cannot fit
    // into that room.
    while (long_oid.size() < sink::line_room)
        long_oid += ".99";
    spec.revoked.push_back({.serial_hex = "2b", .hold_oid = long_oid});
    const ts::Bytes der = ts::make_crl_der(spec);
    auto crl = decoded(spec);
    crl_entry entry{reinterpret_cast<const unsigned char *>(der.data()), der.size(), "0",
                    crl.get(), "an issuer"};
    auto listed = [&](bool reference) {
        iprintf_reference(reference);
        return captured([&] { print_crl_json(&entry, nullptr, true); });
    };
    const std::string straight = listed(false), written = listed(true);
    EXPECT_EQ(straight, written);
    // Equal outputs could both be cut short, so the count is checked as well: 5 entries from the
    // list, 11 reasons, 4 dates, the long serial and the long hold code make 22.
    EXPECT_NE(straight.find("\"entries\":22"), std::string::npos) << straight;
}

// The entries that the report writes straight into the sink are the lines
// that the layout makes of them, at every width and indentation, for
// entries that fit their lines, that just fit, that do not, and those
// that the shortcut leaves to the layout.
TEST_F(Printer, TextEntriesWrittenStraightAreTheLayoutsLines)
{
    ts::CrlSpec spec = base_spec();
    const std::time_t late = ts::utc(2060, 2, 29, 23, 59, 59);
    spec.revoked = {{.serial_hex = "01", .reason = 1, .invalidity = ts::utc(2026, 1, 1)},
                    {.serial_hex = "-5", .date = late},
                    {.serial_hex = "0b", .reason = 4, .reason_critical = true},
                    {.serial_hex = "0c", .invalidity = late, .invalidity_critical = true},
                    {.serial_hex = "0d", .extra = {{.oid = "1.2.3.4", .critical = true,
                                                    .value = ts::Bytes("\x05\x00", 2)}}},
                    {.serial_hex = "0e", .extra = {{.oid = "1.2.3.4", .value = ts::Bytes("\x05\x00", 2)}}},
                    {.serial_hex = "0f", .extra = {{.oid = "2.5.29.29", .critical = true,
                                                    .value = ts::Bytes("\x30\x0b\x82\x09" "a.example", 13)}}},
                    // The level that a hold code leaves open takes the next
                    // entry into the layout too.
                    {.serial_hex = "0a", .reason = 6, .hold_oid = "1.2.840.10040.2.3"},
                    {.serial_hex = "7fff", .reason = 7},
                    // Across midnight and back, with the same extensions.
                    {.serial_hex = "10", .date = ts::utc(2025, 12, 31, 23, 59, 59), .reason = 1},
                    {.serial_hex = "11", .date = ts::utc(2026, 1, 1), .reason = 1},
                    {.serial_hex = "12", .date = ts::utc(2025, 12, 31), .reason = 1}};
    // Serial numbers about as long as the room of their line.
    for (size_t digits = 50; digits <= 70; digits += 2)
        spec.revoked.push_back({.serial_hex = std::string(digits, 'e'), .reason = digits % 11 == 7 ? 0 : int(digits % 11)});
    // Entry numbers that carry into a new digit, counted on from entry to
    // entry.
    while (spec.revoked.size() < 1001)
        spec.revoked.push_back({.serial_hex = "3" + std::to_string(spec.revoked.size())});
    auto crl = decoded(spec);
    // Widths 79 to 81 move the limit by one byte around the default. At 20 even the label of a
    // serial number is too long for its line, and with 3 and 4 the indentation is not a multiple
    // of the step.
    struct Layout {
        int32_t width, indent, step;
    } layouts[] = {{80, 0, 2}, {79, 0, 2}, {81, 0, 2}, {60, 0, 2}, {40, 0, 2},
                   {40, 3, 4}, {120, 0, 1}, {2048, 0, 2}, {20, 0, 2},
                   // Lines so long that an entry's take more than one piece of room.
                   {2048, 600, 2}};
    for (const Layout &l : layouts) {
        SCOPED_TRACE(testing::Message() << l.width << " " << l.indent << " " << l.step);
        auto reported = [&](bool reference) {
            // The reset comes first, since the run before leaves outdents held and they would
            // shift this one.
            iprintf_reset();
            iprintf_set(l.width, l.indent, l.step);
            iprintf_reference(reference);
            std::string out = captured([&] { EXPECT_EQ(dump_crl(crl.get()), 0); });
            // Outdents that are still held do not show in the output, so the final indentation is
            // compared along with the text.
            out += "indent " + std::to_string(ipf_indent);
            iprintf_reference(false);
            return out;
        };
        // The two declarators are evaluated from left to right, so the shortcut run is over before
        // reference mode is switched on.
        const std::string straight = reported(false), laid_out = reported(true);
        EXPECT_EQ(straight, laid_out);
        EXPECT_NE(straight.find("% Entry 1001\n"), std::string::npos) << straight;
    }
}

} // namespace
