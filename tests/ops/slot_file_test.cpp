// Storing a new CRL file: the slot it takes, and failures that must leave
// nothing behind.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "ops/slot_file.h"
#include "tests/ops/run_state.h"
#include "tests/support/run.h"

namespace {

using ops_test::begin_run;

// Sixteen characters and the terminating zero: sizeof is 17, and the tests store and compare all
// 17, so a zero byte inside a CRL has to survive.
const unsigned char bytes[] = "0123456789abcdef";

// Past the limit write() stores less than asked or fails, for root too.
void limit_file_size(rlim_t size)
{
    // The default action of SIGXFSZ ends the process. Ignored, it lets write() fail with EFBIG,
    // whose text is the "File too large" that the death tests expect.
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit;
    getrlimit(RLIMIT_FSIZE, &limit);
    // Only the soft limit is lowered; the hard limit stays as getrlimit() read it.
    limit.rlim_cur = size;
    setrlimit(RLIMIT_FSIZE, &limit);
}

TEST(SlotFile, LowestFreeSlot)
{
    struct Case {
        std::vector<std::string> present;
        int taken;
    } cases[] = {
        {{}, 0},
        {{"0", "1"}, 2},
        {{"0", "2"}, 1},
        {{"1", "2"}, 0},
        {{"0", "1", "2", "4", "10"}, 3},
        // Names that are no slot do not block one.
        {{"00", "1x", ".add.notes", "notes"}, 0},
    };
    for (const Case &c : cases) {
        ts::TempStore store;
        for (const std::string &name : c.present)
            store.put_crl(name, "old");
        begin_run(store);
        EXPECT_EQ(store_in_free_slot(bytes, sizeof bytes), c.taken);
        std::string slot = std::to_string(c.taken);
        EXPECT_EQ(store.read_crl(slot), std::string(reinterpret_cast<const char *>(bytes),
                                                    sizeof bytes));
        // The mask drops the bits beyond 0777, so what is compared is exactly 0600: no access for
        // group or others.
        auto perms = std::filesystem::status(store.crls() / slot).permissions();
        EXPECT_EQ(perms & std::filesystem::perms::all,
                  std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        // Nothing else appeared: the scratch file is gone again.
        EXPECT_EQ(store.slots().size(), c.present.size() + 1);
    }
}

// Several CRLs take the lowest free slots, in order.
TEST(SlotFile, SeveralCrlsTakeTheLowestFreeSlotsInOrder)
{
    // With 0 and 2 taken, the gap at 1 is filled first and the rest go behind 2, which gives 1, 3
    // and 4. The old files keep their slots.
    ts::TempStore store;
    store.put_crl("0", "old");
    store.put_crl("2", "old");
    begin_run(store);
    const std::string texts[] = {"first", "second", "third"};
    std::vector<std::span<const unsigned char>> crls;
    for (const std::string &t : texts)
        crls.emplace_back(reinterpret_cast<const unsigned char *>(t.data()), t.size());
    EXPECT_EQ(store_in_free_slots(crls), (std::vector<int>{1, 3, 4}));
    EXPECT_EQ(store.slots(), (std::vector<std::string>{"0", "1", "2", "3", "4"}));
    EXPECT_EQ(store.read_crl("1"), "first");
    EXPECT_EQ(store.read_crl("3"), "second");
    EXPECT_EQ(store.read_crl("4"), "third");
}

// One CRL that cannot be stored stores none of them.
TEST(SlotFileDeathTest, SeveralCrlsAllOrNone)
{
    ts::TempStore store;
    store.put_crl("1", "old");
    begin_run(store);
    // The big CRL stands in the middle: the 17 bytes before it fit under the limit of 1000, its
    // 4096 do not. Slot 0 is free for the first CRL, so a file left there would show in the final
    // listing.
    std::vector<unsigned char> big(4096, 0x5a);
    std::vector<std::span<const unsigned char>> crls = {
        {bytes, sizeof bytes}, {big.data(), big.size()}, {bytes, sizeof bytes}};
    // The statement runs in a child process, so neither the limit nor the exit touches this one,
    // while the directory on disk is shared and can be inspected afterwards.
    EXPECT_EXIT(
        {
            limit_file_size(1000);
            store_in_free_slots(crls);
        },
        testing::ExitedWithCode(1), "/crls: File too large\n$");
    EXPECT_EQ(store.slots(), std::vector<std::string>{"1"});
}

TEST(SlotFileDeathTest, ShortWriteLeavesNoFile)
{
    ts::TempStore store;
    begin_run(store);
    std::vector<unsigned char> big(4096, 0x5a);
    // At most 1000 of the 4096 bytes can reach a file before writing fails; the listing afterwards
    // must not show such a part as a slot.
    EXPECT_EXIT(
        {
            limit_file_size(1000);
            store_in_free_slot(big.data(), big.size());
        },
        testing::ExitedWithCode(1), "/crls: File too large\n$");
    EXPECT_EQ(store.slots(), std::vector<std::string>{});
}

TEST(SlotFileDeathTest, MissingDirectoryIsReported)
{
    ts::TempStore store;
    begin_run(store);
    // This remove() takes only an empty directory, which holds here as nothing was stored. It
    // comes after begin_run, so the run starts with the directory in place and loses it before
    // storing.
    std::filesystem::remove(store.crls());
    EXPECT_EXIT(store_in_free_slot(bytes, sizeof bytes), testing::ExitedWithCode(1),
                "^Unable to open CRL database\\.: No such file or directory\n$");
}

} // namespace
