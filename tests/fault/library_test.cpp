// Without the transfer library installed, only what fetches fails, with the
// loader's reason; everything else runs as before.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/fault/preload.h"
#include "tests/support/material.h"
#include "tests/support/run.h"

namespace {

// Each case is one run of the program against the same store, checked for its exact output, error
// text and status. The URL cases expect the loader's message, not a connection error, so nothing
// has to listen on the address.
TEST(TransferLibrary, MissingItFailsOnlyWhatFetches)
{
    fault_test::HangGuard guard(std::chrono::minutes(1));
    ts::TempStore store;
    ts::CertSpec ca;
    ca.subject = {{"CN", "A CA"}};
    // The URL in this stored certificate gives --refresh something to fetch; its case expects the
    // same failure as the add by URL.
    ca.crl_urls = {"http://127.0.0.1:9/a.crl"};
    store.put_cert("a.pem", ts::to_pem(ts::make_cert_der(ca), "CERTIFICATE"));
    ts::CrlSpec spec;
    spec.issuer = {{"CN", "A CA"}};
    const ts::Bytes crl = ts::make_crl_der(spec);
    store.put_crl("0", crl);
    const auto env = fault_test::preload({{"REVSTORE_FAULT", "dlopen-enoent"}});
    const std::string missing =
        "revstore: cannot fetch by URL: libcurl: libcurl.so.absent: cannot open "
        "shared object file: No such file or directory\n";
    // The order matters: the add from a local path comes after -l, whose expected output has slot
    // 0 alone.
    const struct {
        std::vector<std::string> args;
        ts::Result expected;
    } cases[] = {
        {{"-a", "-i", "http://127.0.0.1:9/a.crl"}, {"", missing, 1}},
        {{"--refresh"}, {"", missing, 1}},
        {{"-l"}, {"0 ) CRL: CN=A CA\n", "", 0}},
        {{"-a", "-i", (store.root() / "crls" / "0").string()}, {"", "", 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args.front());
        const ts::Result r = ts::run(store, c.args, "", env);
        EXPECT_EQ(r.out, c.expected.out);
        EXPECT_EQ(r.err, c.expected.err);
        EXPECT_EQ(r.status, c.expected.status);
    }
    EXPECT_EQ(store.read_crl("0"), crl);
}

} // namespace
