// Listing in-process with the certspec that main builds: through both
// phases, with the empty pattern that the certificate phase may get, and
// the record and its texts released afterwards.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ops/list.h"
#include "report/iprintf.h"
#include "report/printer.h"
#include "tests/ops/run_state.h"
#include "tests/support/material.h"
#include "tests/support/run.h"

namespace {

using ops_test::begin_run;
using ops_test::Patterns;

TEST(ListPatterns, InProcessAsTheProgramLists)
{
    ts::TempStore store;
    store.put_crl("0", ts::make_crl_der({}));
    store.put_crl("3", ts::make_crl_der({.issuer = {{"CN", "Other CA"}}}));
    ts::CertSpec ca;
    ca.subject = ts::CrlSpec{}.issuer;
    store.put_cert("ca.pem", ts::to_pem(ts::make_cert_der(ca), "CERTIFICATE"));

    const std::vector<std::vector<std::string>> cases = {
        {"99"},              // no such slot: the certificate phase gets the empty pattern
        {"99", "12", "!0"},  // slots only, on both lists
        {""},                // an empty pattern given as such
        {"0"},
        {"!0"},
        {"99", "CN=Example Issuing CA"},
        {"CN=Nobody"},
    };
    for (const auto &args : cases) {
        SCOPED_TRACE(testing::PrintToString(args));
        std::vector<std::string> command = {"-l"};
        command.insert(command.end(), args.begin(), args.end());
        const ts::Result program = ts::run(store, command);

        begin_run(store);
        int status = -1;
        std::string out;
        const sink::destination before = ipf_printer.out().redirect(sink::appending_to(out));
        {
            Patterns p(args);
            status = print_crls(p.spec());
        }
        ipf_printer.out().redirect(before);
        EXPECT_EQ(out, program.out);
        EXPECT_EQ(status, program.status);
    }
}

} // namespace
