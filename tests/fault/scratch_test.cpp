// The scratch files that adds write before a CRL takes its slot: those of
// adds that died are removed by the next add, those of running adds never.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/fault/preload.h"
#include "tests/support/material.h"
#include "tests/support/run.h"

namespace {

using fault_test::HangGuard;

// A running add holds its scratch file locked; here the test holds one,
// next to one that nobody holds and hidden files that are no scratch file.
TEST(Scratch, OnlyFilesOfDeadAddsAreRemoved)
{
    // An add that waited for the lock of a live scratch file would hang.
    HangGuard guard(std::chrono::minutes(2));
    ts::TempStore store;
    store.put_crl(".add.4000001.0", "partial CRL of a dead add");
    store.put_crl(".add.4000001.1", "");
    store.put_crl(".add.4000002.0", "partial CRL of a running add");
    store.put_crl(".add.notes", "somebody else's");
    int live = open((store.crls() / ".add.4000002.0").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(live, 0);
    ASSERT_EQ(flock(live, LOCK_EX), 0);

    const ts::Bytes crl = ts::make_crl_der({});
    ts::Result r = ts::run(store, {"-a"}, crl);
    close(live);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(store.slots(), (std::vector<std::string>{"0", ".add.4000002.0", ".add.notes"}));
    EXPECT_EQ(store.read_crl("0"), crl);
}

// An add killed (kill -9) while its CRL is on the way leaves its scratch
// file and nothing else; the next add removes it.
TEST(Scratch, FileOfAKilledAddGoesWithTheNextAdd)
{
    HangGuard guard(std::chrono::minutes(2));
    ts::TempStore store;
    ts::CrlSpec spec;
    spec.crl_number_hex = "2a";
    const ts::Bytes killed_crl = ts::make_crl_der(spec);
    const ts::Bytes next_crl = ts::make_crl_der({});
    {
        fault_test::HeldRun add(store, {"-a"}, "link", killed_crl);
        pid_t pid = add.wait_until_held();
        ASSERT_NE(pid, 0) << add.result().err;
        ASSERT_EQ(kill(pid, SIGKILL), 0);
        EXPECT_EQ(add.result().status, 128 + SIGKILL);
        EXPECT_EQ(store.slots(),
                  std::vector<std::string>{".add." + std::to_string(pid) + ".0"});
    }
    ts::Result r = ts::run(store, {"-a"}, next_crl);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(store.slots(), std::vector<std::string>{"0"});
    EXPECT_EQ(store.read_crl("0"), next_crl);
}

} // namespace
