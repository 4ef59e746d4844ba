// A refresh compares a fetched CRL with the directory as it is once the
// refresh holds the lock, not as it was when the refresh read the store:
// an add that stored the same CRL meanwhile leaves nothing to store.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/fault/preload.h"
#include "tests/support/http_server.h"
#include "tests/support/material.h"
#include "tests/support/run.h"

namespace {

TEST(RefreshLock, AnAddThatWentFirstLeavesTheSameCrlUpToDate)
{
    fault_test::HangGuard guard(std::chrono::minutes(2));
    // A proxy from the environment must not take the loopback requests.
    setenv("no_proxy", "*", 1);
    ts::LoopbackServer www;
    ts::TempStore store;
    const std::string url = www.url("a.crl");
    ts::CertSpec ca;
    ca.subject = {{"CN", "A CA"}};
    ca.crl_urls = {url};
    store.put_cert("a.pem", ts::to_pem(ts::make_cert_der(ca), "CERTIFICATE"));
    ts::CrlSpec spec;
    spec.issuer = {{"CN", "A CA"}};
    spec.crl_number_hex = "01";
    const ts::Bytes crl = ts::make_crl_der(spec);
    www.put("a.crl", crl);

    // The add holds the lock while it is stopped at its link.
    fault_test::HeldRun add(store, {"-a"}, "link", crl);
    ASSERT_NE(add.wait_until_held(), 0);
    fault_test::LoggedRun refresh(store, {"--refresh", "--timeout=10"});
    refresh.wait_for_lock_or_end();
    add.release();

    EXPECT_EQ(add.result().status, 0);
    EXPECT_EQ(refresh.result().out, url + ": up to date\n");
    EXPECT_EQ(refresh.result().err, "");
    EXPECT_EQ(refresh.result().status, 0);
    EXPECT_EQ(store.slots(), std::vector<std::string>{"0"});
    EXPECT_EQ(store.read_crl("0"), crl);
}

} // namespace
