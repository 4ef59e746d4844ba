/*
 * Runs the program with -v and -l on a temporary store of two CRLs and compares the whole of
 * standard output with one expected text. The first CRL has a next update and a revoked entry, the
 * second neither, so one run covers reports with and without them.
 */
#include <gtest/gtest.h>

#include <string>

#include "tests/support/material.h"
#include "tests/support/run.h"

namespace {

// The report's lines and the listing's own lines share standard output in
// the order they were written, and every report starts at indentation 0.
TEST(VerboseListing, ReportsFollowTheirLines)
{
    ts::TempStore store;
    ts::CrlSpec first;
    first.this_update = ts::utc(2026, 3, 1);
    first.next_update = ts::utc(2026, 3, 8);
    ts::Revoked entry;
    // Upper case here, but the report is expected to print the serial as 2a.
    entry.serial_hex = "2A";
    entry.date = ts::utc(2026, 2, 27, 10, 0, 0);
    // Expected in the report as Superseded.
    entry.reason = 4;
    first.revoked = {entry};
    ts::CrlSpec second;
    second.issuer = {{"CN", "Second CA"}};
    second.this_update = ts::utc(2026, 3, 2);
    // The second report then has no NextUpdate line at all, and its unset revoked list shows as
    // (not present).
    second.no_next_update = true;
    store.put_crl("0", ts::make_crl_der(first));
    store.put_crl("1", ts::make_crl_der(second));

    ts::Result r = ts::run(store, {"-v", "-l"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The first report ends eight columns deep, so the second heading at column 0 shows that its
    // levels were closed.
    EXPECT_EQ(r.out,
              "0 ) CRL: C=US, O=Example Org, CN=Example Issuing CA\n"
              "CRL = \n"
              "  IssuerName = <C=US, O=Example Org, CN=Example Issuing CA>\n"
              "  ThisUpdate = 2026-03-01T00:00:00Z\n"
              "  NextUpdate = 2026-03-08T00:00:00Z\n"
              "  Extensions = \n"
              "    Available = (not available)\n"
              "    RevokedCertList = \n"
              "      % Entry 1\n"
              "      SerialNumber = 2a\n"
              "      RevocationDate = 2026-02-27T10:00:00Z\n"
              "      Extensions = \n"
              "        Available = CRL reason code\n"
              "        ReasonCode = Superseded \n"
              "\n"
              "1 ) CRL: CN=Second CA\n"
              "CRL = \n"
              "  IssuerName = <CN=Second CA>\n"
              "  ThisUpdate = 2026-03-02T00:00:00Z\n"
              "  Extensions = \n"
              "    Available = (not available)\n"
              "    RevokedCertList = \n"
              "      (not present)\n"
              "\n");
}

} // namespace
