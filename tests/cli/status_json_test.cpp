// --status --json over the PKI of status_pki.h: every field of each
// answer, and the stable code of an unknown one in every language.
#include <gtest/gtest.h>

#include <string>

#include "tests/cli/json_fields.h"
#include "tests/cli/status_pki.h"
#include "tests/support/run.h"

namespace {

using namespace status_pki;
using cli_test::field;
using cli_test::parse;

// The why of an unknown answer comes with its stable code, whatever the
// language of the text.
TEST_F(Status, Json)
{
    // Each expected value is text, and "null" stands for a field without a value. crl_slot and
    // decided_by follow the tables of the PKI. Lifted is held by the complete CRL in slot 1 and
    // released by the delta in slot 2, yet slot 1 is expected. Under B is revoked through its
    // issuer: the root's CRL in slot 0 lists serial 0B, so decided_by names the CA and not the
    // leaf.
    struct Expected {
        const char *cn;
        const char *status, *reason, *revocation_date, *invalidity_date, *crl_slot,
            *decided_by, *why_code;
    } cases[] = {
        {"Good", "good", "null", "null", "null", "1", "null", "null"},
        {"Revoked", "revoked", "KeyCompromise", "2026-11-03T12:30:00Z", "2026-11-02T00:00:00Z",
         "1", "O=Example, CN=Revoked", "null"},
        {"In delta", "revoked", "Superseded", "2026-11-03T12:30:00Z", "null", "2",
         "O=Example, CN=In delta", "null"},
        {"Lifted", "good", "null", "null", "null", "1", "null", "null"},
        {"Under B", "revoked", "CACompromise", "2026-11-03T12:30:00Z", "null", "0",
         "O=Example, CN=Issuing CA B", "null"},
        {"Under C", "unknown", "null", "null", "null", "null", "O=Example, CN=Under C", "no-crl"},
        {"Under D", "unknown", "null", "null", "null", "4", "O=Example, CN=Under D",
         "crl-expired"},
        {"Under E", "unknown", "null", "null", "null", "5", "O=Example, CN=Under E",
         "crl-unverifiable"},
        {"Under F", "unknown", "null", "null", "null", "6", "O=Example, CN=Under F",
         "crl-refuted"},
        {"Under G", "unknown", "null", "null", "null", "null", "O=Example, CN=Issuing CA G",
         "no-crl"},
        {"Under H", "unknown", "null", "null", "null", "13", "O=Example, CN=Under H",
         "crl-not-yet-valid"},
    };
    for (const Expected &e : cases) {
        SCOPED_TRACE(e.cn);
        // Both languages share one row of expected values, so only the text of why may vary with
        // the locale.
        for (const char *language : {"C", "de_DE.UTF-8"}) {
            ts::Result r = ts::run(store, {"--json", "--status", std::string("CN=") + e.cn}, "",
                                   {{"LC_ALL", language}});
            // The first newline has to be the last character; an answer spread over several lines
            // ends the test before parsing.
            ASSERT_EQ(r.out.find('\n'), r.out.size() - 1) << r.out;
            rapidjson::Document d = parse(r.out);
            // Subject, issuer, serial and exit status come from the leaf table. A cn above has to
            // equal a leaf's exactly, since these checks run only on a match.
            for (size_t i = 0; i < std::size(leaves); i++)
                if (std::string(leaves[i].cn) == e.cn) {
                    EXPECT_EQ(field(d, "subject"), text_of(e.cn));
                    EXPECT_EQ(field(d, "issuer"), text_of(leaves[i].issuer));
                    // The report's form is lower case without leading zeros: 2A of Under F becomes
                    // 2a.
                    EXPECT_EQ(field(d, "serial"), serial_of(leaves[i].serial));
                    EXPECT_EQ(r.status, leaves[i].status);
                    // The text is the one the line gives after "unknown: ".
                    if (std::string(e.why_code) != "null" && std::string(language) == "C") {
                        // Comparing the end suffices for Under G too, whose answer names the
                        // issuer before the cause.
                        EXPECT_TRUE(leaves[i].answer.ends_with(": " + field(d, "why")))
                            << field(d, "why");
                    }
                }
            EXPECT_EQ(field(d, "status"), e.status);
            EXPECT_EQ(field(d, "reason"), e.reason);
            EXPECT_EQ(field(d, "revocation_date"), e.revocation_date);
            EXPECT_EQ(field(d, "invalidity_date"), e.invalidity_date);
            EXPECT_EQ(field(d, "crl_slot"), e.crl_slot);
            EXPECT_EQ(field(d, "decided_by"), e.decided_by);
            EXPECT_EQ(field(d, "why_code"), e.why_code);
            // A text is there exactly when a code is, in either language.
            EXPECT_EQ(field(d, "why") != "null", std::string(e.why_code) != "null")
                << field(d, "why");
            // A new member changes this count and the literal answer below.
            EXPECT_EQ(d.MemberCount(), 11u);
        }
    }

    ts::Result r = ts::run(store, {"--json", "--status", "-i", "-"}, "no certificate");
    // Comparing the raw text also fixes the order of the members, which lookups by name leave
    // open.
    EXPECT_EQ(r.out, "{\"subject\":null,\"issuer\":null,\"serial\":null,\"status\":\"unknown\","
                     "\"reason\":null,\"revocation_date\":null,\"invalidity_date\":null,"
                     "\"why\":\"no certificate can be read from it\","
                     "\"why_code\":\"no-certificate\",\"crl_slot\":null,\"decided_by\":null}\n");
    EXPECT_EQ(r.status, 1);
}

} // namespace
