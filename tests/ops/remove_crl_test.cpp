// Removing: deletions that fail next to ones that succeed, and CRLs handed
// over more than once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ops/remove.h"
#include "tests/ops/run_state.h"
#include "tests/support/material.h"
#include "tests/support/run.h"

namespace {

using ops_test::begin_run;
using ops_test::Patterns;

int ignore(crl_entry *) { return 0; }

// A stand-in for what the store hands over: only the slot is read.
crl_entry entry_for(const char *slot)
{
    return crl_entry{nullptr, 0, slot, nullptr, "CN=Test"};
}

TEST(RemoveCrl, FailedDeletionDoesNotStopTheOthers)
{
    ts::TempStore store;
    const ts::Bytes crl = ts::make_crl_der({});
    for (const char *slot : {"0", "1", "2", "3"})
        store.put_crl(slot, crl);
    begin_run(store);
    // The store has read the directory; slots 1 and 2 then vanish behind
    // its back (another revstore -r, say), which no permission is needed
    // for and no privilege can undo.
    certlib_iterate_crls(ignore);
    std::filesystem::remove(store.crls() / "1");
    std::filesystem::remove(store.crls() / "2");

    Patterns p({"0", "1", "2", "3"});
    testing::internal::CaptureStderr();
    int status = remove_crls(p.spec());
    std::string err = testing::internal::GetCapturedStderr();

    EXPECT_EQ(status, 1);
    EXPECT_EQ(err, "revstore: unlink 1: No such file or directory\n"
                   "revstore: unlink 2: No such file or directory\n");
    EXPECT_EQ(store.slots(), std::vector<std::string>{});
}

TEST(RemoveCrl, OutcomeOfEachDeletion)
{
    ts::TempStore store;
    store.put_crl("4", "bytes");
    // Too long for the system: refused whole, never cut into another name.
    const std::string long_slot(300, '7');
    struct Case {
        std::string slot;
        std::string err;
        int errors;
    } cases[] = {
        {"4", "", 0},
        {"5", "revstore: unlink 5: No such file or directory\n", 1},
        {long_slot, "revstore: unlink " + long_slot + ": File name too long\n", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.slot.substr(0, 8));
        begin_run(store);
        crl_entry e = entry_for(c.slot.c_str());
        testing::internal::CaptureStderr();
        EXPECT_EQ(remove_crl(&e), 0);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
        EXPECT_EQ(matches, 1);
        EXPECT_EQ(errors, c.errors);
    }
    EXPECT_EQ(store.slots(), std::vector<std::string>{});
}

TEST(RemoveCrl, ASlotDeletedInThisRunCountsAsDeleted)
{
    ts::TempStore store;
    store.put_crl("0", "bytes");
    store.put_crl("1", "bytes");
    begin_run(store);
    crl_entry first = entry_for("0");
    crl_entry again = entry_for("0");
    testing::internal::CaptureStderr();
    remove_crl(&first);
    remove_crl(&again);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(errors, 0);
    EXPECT_EQ(store.slots(), std::vector<std::string>{"1"});
}

} // namespace
