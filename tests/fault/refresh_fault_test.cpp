// A refresh stores its CRLs in batches: each written to a scratch file, all
// synced at once, then linked.  With failures injected into that work
// (tests/fault/shim) nothing of the batch is stored or reported stored, and
// the CRL it would supersede stays; a refresh killed on its way leaves no
// partial slot and no CRL under two slots, and the next one finishes it.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "tests/fault/preload.h"
#include "tests/fault/store_faults.h"
#include "tests/support/http_server.h"
#include "tests/support/material.h"
#include "tests/support/run.h"

namespace {

using fault_test::read_text;

// A store of two CAs, each naming its own CRL on the server, the first
// with an older CRL stored in slot 0; the CRLs served.
struct TwoCas {
    ts::LoopbackServer www;
    ts::TempStore store;
    ts::Bytes old_crl;
    std::vector<ts::Bytes> served;

    TwoCas()
    {
        setenv("no_proxy", "*", 1);  // no proxy takes the loopback requests
        for (const char *name : {"A", "B"}) {
            const std::string file = std::string(name) + ".crl";
            ts::CertSpec ca;
            ca.subject = {{"CN", std::string(name) + " CA"}};
            ca.crl_urls = {www.url(file)};
            store.put_cert(std::string(name) + ".pem",
                           ts::to_pem(ts::make_cert_der(ca), "CERTIFICATE"));
            ts::CrlSpec spec;
            spec.issuer = ca.subject;
            spec.crl_number_hex = "02";
            served.push_back(ts::make_crl_der(spec));
            www.put(file, served.back());
            if (old_crl.empty()) {
                spec.crl_number_hex = "01";
                spec.this_update = std::time(nullptr) - 7200;
                old_crl = ts::make_crl_der(spec);
                store.put_crl("0", old_crl);
            }
        }
    }

    std::vector<std::string> visible_slots() const
    {
        std::vector<std::string> slots = store.slots();
        slots.erase(std::remove_if(slots.begin(), slots.end(),
                                   [](const std::string &s) { return s[0] == '.'; }),
                    slots.end());
        return slots;
    }

    // How many slots hold each CRL, served or old; every slot holds one.
    std::map<ts::Bytes, int> held() const
    {
        std::map<ts::Bytes, int> count;
        for (const std::string &slot : visible_slots()) {
            const ts::Bytes crl = store.read_crl(slot);
            EXPECT_TRUE(crl == old_crl || crl == served[0] || crl == served[1])
                << "slot " << slot << " holds no whole CRL";
            count[crl]++;
        }
        return count;
    }
};

TEST(RefreshFault, AFailedBatchStoresAndReportsNothing)
{
    fault_test::HangGuard guard(std::chrono::minutes(2));
    for (const fault_test::StoreFault &c : fault_test::store_faults()) {
        SCOPED_TRACE(c.fault);
        TwoCas cas;
        const std::string log = (cas.store.root() / "fault.log").string();
        const ts::Result r =
            ts::run(cas.store, {"--refresh", "--timeout=10"}, "",
                    fault_test::preload({{"REVSTORE_FAULT", c.fault}, {"REVSTORE_FAULT_LOG", log}}));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(std::regex_search(r.err, std::regex(c.err))) << r.err;
        EXPECT_NE(read_text(log), "") << "the fault was never injected";
        EXPECT_EQ(cas.store.slots(), std::vector<std::string>{"0"});
        EXPECT_EQ(cas.store.read_crl("0"), cas.old_crl);
    }
}

// Killed after the sync, at the first link, or after the links, at the
// first removal: the slots hold whole CRLs, none twice, and the next
// refresh leaves each served CRL in one slot.
TEST(RefreshFault, AKilledRefreshLeavesWholeCrlsEachOnce)
{
    fault_test::HangGuard guard(std::chrono::minutes(2));
    for (const char *call : {"link", "unlink"}) {
        SCOPED_TRACE(call);
        TwoCas cas;
        {
            fault_test::HeldRun refresh(cas.store, {"--refresh", "--timeout=10"}, call);
            const pid_t pid = refresh.wait_until_held();
            ASSERT_NE(pid, 0) << refresh.result().err;
            ASSERT_EQ(kill(pid, SIGKILL), 0);
            EXPECT_EQ(refresh.result().status, 128 + SIGKILL);
            EXPECT_EQ(refresh.result().out, "");
            for (const auto &[crl, slots] : cas.held())
                EXPECT_EQ(slots, 1);
        }
        const ts::Result r = ts::run(cas.store, {"--refresh", "--timeout=10"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        const std::map<ts::Bytes, int> held = cas.held();
        for (const ts::Bytes &crl : cas.served)
            EXPECT_EQ(held.count(crl) ? held.at(crl) : 0, 1);
    }
}

} // namespace
