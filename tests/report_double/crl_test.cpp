// The CRL report on toolkit answers that no real CRL gives: names, times and
// entries that cannot be read, and getters that fail although their
// extension is present.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "report/iprintf.h"
#include "report/report.h"
#include "tests/report/capture.h"
#include "tests/report_double/toolkit_double.h"

namespace {

using report_double::getter;
using report_test::captured;
using report_test::Printer;

// The report, then a line that stands at the level where the report began
// only if the report closed every level it opened.
std::string report_of(xtk_x509_crl &crl, int *result)
{
    // The captured text is the return value, so the report's own result goes out through the
    // pointer.
    return captured([&] {
        *result = dump_crl(&crl);
        iprintf("next\n");
    });
}

// What the double's default issuer and times give, up to the point where the extensions begin.
// There is no NextUpdate line, and what a case appends starts at indentation 4.
const std::string head =
    "CRL = \n"
    "  IssuerName = <CN=Double CA>\n"
    "  ThisUpdate = 2026-01-01T00:00:00Z\n"
    "  Extensions = \n";

// An entry told from others by its one-byte serial, printed without a leading zero: entry(1) shows
// as "SerialNumber = 1". The other fields keep the double's defaults, which give the date
// 2025-12-31 and no extensions.
xtk_x509_revoked entry(unsigned char serial)
{
    xtk_x509_revoked e;
    e.serial = report_double::bytes{serial};
    return e;
}

// Each case makes one required item unreadable. The report must keep what it has already printed,
// put [error] one level below the place it had reached, print nothing more, close its levels and
// return 1.
TEST_F(Printer, ReportsThatStopAtWhatCannotBeRead)
{
    struct Case {
        const char *what;
        // Spoils a CRL that already has its three entries.
        std::function<void(xtk_x509_crl &)> set;
        // The whole report, without the "next" line that report_of adds.
        std::string out;
    };
    // The cases go down the report, so each keeps more of it than the one before, except the last,
    // which stops inside the first entry. There the serial number is already out when the date
    // turns out to be missing. Without an issuer name not even the IssuerName label appears.
    const Case cases[] = {
        {"no issuer name", [](xtk_x509_crl &crl) { crl.issuer.reset(); },
         "CRL = \n"
         "    [error]\n"},
        {"no update times", [](xtk_x509_crl &crl) { crl.times_readable = false; },
         "CRL = \n"
         "  IssuerName = <CN=Double CA>\n"
         "    [error]\n"},
        {"an entry without serial number",
         [](xtk_x509_crl &crl) { crl.entries[1].serial.reset(); },
         head + "    Available = (not available)\n"
                "    RevokedCertList = \n"
                "      % Entry 1\n"
                "      SerialNumber = 1\n"
                "      RevocationDate = 2025-12-31T00:00:00Z\n"
                "      Extensions = \n"
                "        Available = (not available)\n"
                "      % Entry 2\n"
                "        [error]\n"},
        {"an entry without revocation date",
         [](xtk_x509_crl &crl) { crl.entries[0].revocation_date.reset(); },
         head + "    Available = (not available)\n"
                "    RevokedCertList = \n"
                "      % Entry 1\n"
                "      SerialNumber = 1\n"
                "        [error]\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The printer's level and held text outlast a case, so without this a level left open by
        // one case would shift the expected text of the next.
        iprintf_reset();
        xtk_x509_crl crl;
        // Three entries, so that at least one follows the spoiled one and its absence from the
        // output shows that the loop over entries stopped.
        crl.entries = {entry(1), entry(2), entry(3)};
        // Has to come after the entries are filled in, since two of the cases index into them.
        c.set(crl);
        // Neither 0 nor 1, so a result that was never set fails the check.
        int result = -1;
        EXPECT_EQ(report_of(crl, &result), c.out + "next\n");
        EXPECT_EQ(result, 1);
    }
}

// A getter that fails leaves the report with what the toolkit cleared, or
// with nothing written at all; either way the report shows its own starting
// values, never an unset one, and a critical mark only where the flag says.
TEST_F(Printer, ExtensionsWhoseGettersFail)
{
    // For an entry with the double's default serial number and date. It ends at the entry's own
    // Extensions line, so a case goes on at indentation 8.
    const std::string one_entry =
        "    Available = (not available)\n"
        "    RevokedCertList = \n"
        "      % Entry 1\n"
        "      SerialNumber = b\n"
        "      RevocationDate = 2025-12-31T00:00:00Z\n"
        "      Extensions = \n";
    // These cases leave the entries empty unless they set one, and the report then ends with this.
    const std::string no_entries =
        "    RevokedCertList = \n"
        "      (not present)\n";
    // The same text as for a null list of names. The names part stands at the level of the
    // IssuerAltNames label, not below it.
    const std::string no_names =
        "    IssuerAltNames = \n"
        "    Following names detected = \n"
        "      n/a\n"
        "    Viewing specific name types = \n"
        "    No names of type IP, DNS, URI, EMAIL, RID, or DN detected.\n";

    struct Case {
        const char *what;
        std::function<void(xtk_x509_crl &)> set;
        std::string body; // after the "Extensions = " line
    };
    // The first case is the control, with working getters and no extension critical. In the others
    // a getter fails while its extension is listed as critical, so "(critical)" in the Available
    // line comes from the list of extensions, and [CRITICAL] below a value depends on what the
    // getter left behind.
    const Case cases[] = {
        {"every getter works",
         [](xtk_x509_crl &crl) {
             crl.extensions = {{XTK_EXT_ISSUER_ALT_NAME, false},
                               {XTK_EXT_CRL_NUMBER, false},
                               {XTK_EXT_DELTA_CRL_INDICATOR, false}};
             crl.alt_names = {{XTK_GN_DNS, "ca.example"}};
             crl.crl_number = {0x2a};
             crl.delta_crl_indicator = {0x29};
             xtk_x509_revoked e;
             e.extensions = {{XTK_EXT_REASON_CODE, false},
                             {XTK_EXT_HOLD_INSTRUCTION_CODE, false},
                             {XTK_EXT_INVALIDITY_DATE, false}};
             e.reason_flags = XTK_REASON_KEY_COMPROMISE;
             // This code has a name in the report, Reject, where a failed getter leaves only "OID
             // = " with nothing after it.
             e.hold_oid = "1.2.840.10040.2.3";
             // Two days of 86400 seconds before the start of 2026, hence 2025-12-30T00:00:00Z.
             e.invalidity_date = report_double::at(1767052800);
             crl.entries = {e};
         },
         "    Available = issuer alternative names, CRL number, delta CRL indicator\n"
         "    IssuerAltNames = \n"
         "    Following names detected = \n"
         "      DNS (domain name server name)\n"
         "    Viewing specific name types = \n"
         "      DNS = ca.example\n"
         "    CRLNumber = 2a\n"
         "    DeltaCRLIndicator = 29\n"
         "    RevokedCertList = \n"
         "      % Entry 1\n"
         "      SerialNumber = b\n"
         "      RevocationDate = 2025-12-31T00:00:00Z\n"
         "      Extensions = \n"
         "        Available = CRL reason code, hold instruction code, invalidity date\n"
         "        ReasonCode = KeyCompromise \n"
         "        HoldInstCode = Reject\n"
         "        InvalidityDate = 2025-12-30T00:00:00Z\n"},

        {"issuer alternative names, cleared",
         [](xtk_x509_crl &crl) {
             crl.extensions = {{XTK_EXT_ISSUER_ALT_NAME, true}};
             // The value is there although its getter fails, here and in the cases below, so a
             // report that got at it anyway would not match.
             crl.alt_names = {{XTK_GN_DNS, "ca.example"}};
             crl.alt_names_getter = getter::fails;
         },
         "    Available = issuer alternative names(critical)\n" + no_names + no_entries},
        {"issuer alternative names, nothing written",
         [](xtk_x509_crl &crl) {
             crl.extensions = {{XTK_EXT_ISSUER_ALT_NAME, true}};
             crl.alt_names = {{XTK_GN_DNS, "ca.example"}};
             // Same expected text as when the getter clears its outputs: no [CRITICAL] mark in
             // either case.
             crl.alt_names_getter = getter::fails_silently;
         },
         "    Available = issuer alternative names(critical)\n" + no_names + no_entries},

        {"CRL number, cleared",
         [](xtk_x509_crl &crl) {
             crl.extensions = {{XTK_EXT_CRL_NUMBER, true}};
             crl.crl_number = {0x2a};
             // Cleared outputs give the number 0 and no mark.
             crl.crl_number_getter = getter::fails;
         },
         "    Available = CRL number(critical)\n"
         "    CRLNumber = 0\n" +
             no_entries},
        {"CRL number, nothing written",
         [](xtk_x509_crl &crl) {
             crl.extensions = {{XTK_EXT_CRL_NUMBER, true}};
             crl.crl_number = {0x2a};
             // With nothing written the number is still 0, but the mark appears, unlike in the
             // cleared case above.
             crl.crl_number_getter = getter::fails_silently;
         },
         "    Available = CRL number(critical)\n"
         "    CRLNumber = 0\n"
         "      [CRITICAL]\n" +
             no_entries},
        {"delta CRL indicator after a CRL number, cleared",
         [](xtk_x509_crl &crl) {
             // The CRL number is read first and works. The delta indicator must still show 0, so a
             // 2a left over from the number would be caught here.
             crl.extensions = {{XTK_EXT_CRL_NUMBER, false}, {XTK_EXT_DELTA_CRL_INDICATOR, true}};
             crl.crl_number = {0x2a};
             crl.delta_crl_indicator = {0x29};
             crl.delta_getter = getter::fails;
         },
         "    Available = CRL number, delta CRL indicator(critical)\n"
         "    CRLNumber = 2a\n"
         "    DeltaCRLIndicator = 0\n" +
             no_entries},
        {"delta CRL indicator, nothing written",
         [](xtk_x509_crl &crl) {
             crl.extensions = {{XTK_EXT_DELTA_CRL_INDICATOR, true}};
             crl.delta_crl_indicator = {0x29};
             // No CRL number comes before it this time, so the 0 and the mark rest on the
             // indicator's own starting values.
             crl.delta_getter = getter::fails_silently;
         },
         "    Available = delta CRL indicator(critical)\n"
         "    DeltaCRLIndicator = 0\n"
         "      [CRITICAL]\n" +
             no_entries},

        {"reason code, cleared",
         [](xtk_x509_crl &crl) {
             xtk_x509_revoked e;
             e.extensions = {{XTK_EXT_REASON_CODE, true}};
             e.reason_flags = XTK_REASON_KEY_COMPROMISE;
             // The label stays and its value is empty: no reason is named, though the entry
             // carries key compromise.
             e.reason_getter = getter::fails;
             crl.entries = {e};
         },
         one_entry + "        Available = CRL reason code(critical)\n"
                     "        ReasonCode = \n"},
        {"reason code, nothing written",
         [](xtk_x509_crl &crl) {
             xtk_x509_revoked e;
             e.extensions = {{XTK_EXT_REASON_CODE, true}};
             e.reason_flags = XTK_REASON_KEY_COMPROMISE;
             e.reason_getter = getter::fails_silently;
             crl.entries = {e};
         },
         one_entry + "        Available = CRL reason code(critical)\n"
                     "        ReasonCode = \n"
                     "          [CRITICAL]\n"},
        // A null code must not reach the comparison with the known codes.
        {"hold instruction code, cleared to null",
         [](xtk_x509_crl &crl) {
             xtk_x509_revoked e;
             e.extensions = {{XTK_EXT_HOLD_INSTRUCTION_CODE, true}};
             e.hold_oid = "1.2.840.10040.2.2";
             e.hold_getter = getter::fails;
             crl.entries = {e};
         },
         one_entry + "        Available = hold instruction code(critical)\n"
                     "        HoldInstCode = OID = \n"},
        {"hold instruction code, nothing written",
         [](xtk_x509_crl &crl) {
             xtk_x509_revoked e;
             e.extensions = {{XTK_EXT_HOLD_INSTRUCTION_CODE, true}};
             e.hold_oid = "1.2.840.10040.2.2";
             // The mark stands two levels below the HoldInstCode label, at column 12, while the
             // marks of the other values stand one level below theirs.
             e.hold_getter = getter::fails_silently;
             crl.entries = {e};
         },
         one_entry + "        Available = hold instruction code(critical)\n"
                     "        HoldInstCode = OID = \n"
                     "            [CRITICAL]\n"},
        {"invalidity date, cleared",
         [](xtk_x509_crl &crl) {
             xtk_x509_revoked e;
             e.extensions = {{XTK_EXT_INVALIDITY_DATE, true}};
             e.invalidity_date = report_double::at(1767052800);
             // The date comes out empty; the date set above, 2025-12-30, must not appear.
             e.invalidity_getter = getter::fails;
             crl.entries = {e};
         },
         one_entry + "        Available = invalidity date(critical)\n"
                     "        InvalidityDate = \n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        iprintf_reset();
        // A new CRL for each case, so that getters set to fail and extensions do not carry over.
        xtk_x509_crl crl;
        c.set(crl);
        int result = -1;
        EXPECT_EQ(report_of(crl, &result), head + c.body + "next\n");
        // A failed getter does not stop the report: it goes on to the end and returns 0, unlike an
        // unreadable name, time or entry, which gives 1.
        EXPECT_EQ(result, 0);
    }
}

} // namespace
