// Removing while the shim (tests/fault/shim) holds the run between choosing
// its CRLs and deleting them, and with deletions that fail: a remove deletes
// exactly the CRLs it chose, whatever happens to their slots meanwhile, and
// reports only real failures.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/fault/preload.h"
#include "tests/support/material.h"
#include "tests/support/run.h"

namespace {

using fault_test::HangGuard;
using fault_test::HeldRun;
using fault_test::LoggedRun;

ts::Bytes crl_of(const std::string &cn, const std::string &number)
{
    ts::CrlSpec spec;
    spec.issuer = {{"O", "Example Org"}, {"CN", cn}};
    spec.crl_number_hex = number;
    return ts::make_crl_der(spec);
}

// Slot 0 holds a superseded CRL, slot 1 the CRL that supersedes it.
class HeldRemove : public ::testing::Test {
protected:
    void SetUp() override
    {
        store.put_crl("0", old_crl);
        store.put_crl("1", current_crl);
    }

    const ts::Bytes old_crl = crl_of("Example CA", "01");
    const ts::Bytes current_crl = crl_of("Example CA", "02");
    const ts::Bytes other_crl = crl_of("Other CA", "07");
    ts::TempStore store;
    HangGuard guard{std::chrono::minutes(3)};
};

// Another remove and an add that come while the remove is held wait for
// its end: the add's CRL, stored in the slot that the held remove frees,
// survives both removes.
TEST_F(HeldRemove, OtherRunsWaitForItsEnd)
{
    HeldRun held(store, {"-r", "SUPERSEDED=yes"}, "stat");
    ASSERT_NE(held.wait_until_held(), 0) << held.result().err;
    LoggedRun remover(store, {"-r", "SUPERSEDED=yes"});
    LoggedRun adder(store, {"-a"}, other_crl);
    remover.wait_for_lock_or_end();
    adder.wait_for_lock_or_end();
    held.release();

    EXPECT_EQ(held.result().status, 0);
    EXPECT_EQ(held.result().err, "");
    EXPECT_EQ(adder.result().status, 0);
    EXPECT_EQ(adder.result().err, "");
    // It chose the same CRL, which is gone when its turn comes: removed as
    // asked, and the add's CRL in the freed slot is another one.
    EXPECT_EQ(remover.result().status, 0);
    EXPECT_EQ(remover.result().err, "");
    ASSERT_EQ(store.slots(), (std::vector<std::string>{"0", "1"}));
    EXPECT_EQ(store.read_crl("0"), other_crl);
    EXPECT_EQ(store.read_crl("1"), current_crl);
}

// Listing and extracting never wait for the lock: they run to their end
// while the held remove has it (a reader that waited would hang here).
TEST_F(HeldRemove, ReadersDoNotWait)
{
    HeldRun held(store, {"-r", "SUPERSEDED=yes"}, "stat");
    ASSERT_NE(held.wait_until_held(), 0) << held.result().err;
    ts::Result listing = ts::run(store, {"-l"});
    ts::Result extract = ts::run(store, {"-e", "-f", "ber", "1"});
    held.release();
    EXPECT_EQ(listing.status, 0);
    EXPECT_EQ(listing.err, "");
    EXPECT_EQ(listing.out, "0 ) CRL: O=Example Org, CN=Example CA\n"
                           "1 ) CRL: O=Example Org, CN=Example CA\n");
    EXPECT_EQ(extract.status, 0);
    EXPECT_EQ(extract.out, current_crl);
    EXPECT_EQ(held.result().status, 0);
    EXPECT_EQ(store.slots(), std::vector<std::string>{"1"});
}

// What takes no lock (a plain rm, a copy into the directory) can still
// change the slot while the remove is held: a CRL gone meanwhile counts as
// removed, and a file that took its slot is another CRL and stays.
TEST_F(HeldRemove, SlotChangedBehindTheLock)
{
    struct Case {
        const char *what;
        std::function<void(const ts::TempStore &, const ts::Bytes &)> meanwhile;
        std::vector<std::string> left;
    } cases[] = {
        {"removed",
         [](const ts::TempStore &s, const ts::Bytes &) {
             std::filesystem::remove(s.crls() / "0");
         },
         {"1"}},
        // Written before the old file goes, so that it cannot reuse its
        // inode number.
        {"replaced",
         [](const ts::TempStore &s, const ts::Bytes &other) {
             s.put_crl("new", other);
             std::filesystem::rename(s.crls() / "new", s.crls() / "0");
         },
         {"0", "1"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();  // the slots as they were before the last case
        HeldRun held(store, {"-r", "SUPERSEDED=yes"}, "stat");
        ASSERT_NE(held.wait_until_held(), 0) << held.result().err;
        c.meanwhile(store, other_crl);
        held.release();
        EXPECT_EQ(held.result().status, 0);
        EXPECT_EQ(held.result().err, "");
        ASSERT_EQ(store.slots(), c.left);
        if (c.left.size() == 2) {
            EXPECT_EQ(store.read_crl("0"), other_crl);
        }
    }
}

// A deletion that the system refuses is reported with its slot, in the
// order of the slots, and the status tells; a directory that cannot be
// locked is not changed at all.  The files stay.
TEST(RemoveFault, RefusedDeletionsAreReported)
{
    struct Case {
        const char *fault;
        std::string err;
    } cases[] = {
        {"unlink-eacces", "revstore: unlink 0: Permission denied\n"
                          "revstore: unlink 1: Permission denied\n"},
        {"flock-enolck", "Unable to open CRL database.: No locks available\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fault);
        ts::TempStore store;
        store.put_crl("0", crl_of("Example CA", "01"));
        store.put_crl("1", crl_of("Other CA", "02"));
        const std::string log = (store.root() / "fault.log").string();
        ts::Result r = ts::run(store, {"-r", "0", "1"}, "",
                               fault_test::preload({{"REVSTORE_FAULT", c.fault},
                                                    {"REVSTORE_FAULT_LOG", log}}));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
        EXPECT_NE(fault_test::read_text(log), "") << "the fault was never injected";
        EXPECT_EQ(store.slots(), (std::vector<std::string>{"0", "1"}));
    }
}

} // namespace
