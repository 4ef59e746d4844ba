// Removing: deletions that fail next to ones that succeed, and CRLs handed
// over more than once.
#include <gtest/gtest.h>

#include <sys/stat.h>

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

// A stand-in for what the store hands over: the slot, and the identity of
// the file that the store would have read under it, if there is one.
crl_entry entry_for(const ts::TempStore &store, const char *slot)
{
    crl_entry e{nullptr, 0, slot, nullptr, "CN=Test"};
    struct stat st;
    if (stat((store.crls() / slot).c_str(), &st) == 0) {
        e.datalen = static_cast<size_t>(st.st_size);
        e.dev = static_cast<uint64_t>(st.st_dev);
        e.ino = static_cast<uint64_t>(st.st_ino);
        e.mtime_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    }
    return e;
}

// Two removers of the same slots, the second of which read the store
// before the first deleted them: both end with success and say nothing,
// as the CRLs are gone as asked.  A file that took a selected slot since
// the store was read is another CRL and stays.
TEST(RemoveCrl, SelectedCrlsGoneMeanwhileCountAsRemoved)
{
    ts::TempStore store;
    const ts::Bytes crl = ts::make_crl_der({});
    for (const char *slot : {"0", "1", "2", "3", "4"})
        store.put_crl(slot, crl);
    begin_run(store);
    certlib_iterate_crls(ignore);
    ts::Result other = ts::run(store, {"-r", "1", "2"});
    EXPECT_EQ(other.status, 0);
    EXPECT_EQ(other.err, "");
    // Made before the old file goes, so that it cannot reuse its inode.
    const ts::Bytes newer = ts::make_crl_der({.crl_number_hex = "7"});
    store.put_crl("4.new", newer);
    std::filesystem::rename(store.crls() / "4.new", store.crls() / "4");

    Patterns p({"0", "1", "2", "3", "4"});
    testing::internal::CaptureStderr();
    int status = remove_crls(p.spec());
    std::string err = testing::internal::GetCapturedStderr();

    EXPECT_EQ(status, 0);
    EXPECT_EQ(err, "");
    EXPECT_EQ(store.slots(), std::vector<std::string>{"4"});
    EXPECT_EQ(store.read_crl("4"), newer);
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
        // Gone already: removed as asked.
        {"5", "", 0},
        {long_slot, "revstore: unlink " + long_slot + ": File name too long\n", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.slot.substr(0, 8));
        begin_run(store);
        crl_entry e = entry_for(store, c.slot.c_str());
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
    crl_entry first = entry_for(store, "0");
    crl_entry again = entry_for(store, "0");
    testing::internal::CaptureStderr();
    remove_crl(&first);
    remove_crl(&again);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(errors, 0);
    EXPECT_EQ(store.slots(), std::vector<std::string>{"1"});
}

} // namespace
