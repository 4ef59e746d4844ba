// Storing a new CRL file: the slot it takes, and failures that must leave
// nothing behind.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "platform/store/crl_dir_add.h"
#include "tests/store/helpers.h"

namespace {

using store_test::OpenStore;

const unsigned char bytes[] = "0123456789abcdef";

// Past the limit write() stores less than asked or fails, for root too;
// the limit is the process's, and goes again with the object.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t size)
    {
        old_handler_ = signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &old_);
        rlimit limit = old_;
        limit.rlim_cur = size;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &old_);
        signal(SIGXFSZ, old_handler_);
    }

private:
    rlimit old_{};
    sighandler_t old_handler_;
};

std::vector<int> slots_of(const slots_taken &taken)
{
    EXPECT_FALSE(taken.failure);
    return taken.slots;
}

TEST(CrlDirAdd, LowestFreeSlot)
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
        OpenStore open;
        const ts::TempStore &store = open.dir();
        for (const std::string &name : c.present)
            store.put_crl(name, "old");
        ASSERT_EQ(open.init(), 0);
        EXPECT_EQ(slots_of(store_in_free_slots({{bytes, sizeof bytes}})),
                  std::vector<int>{c.taken});
        std::string slot = std::to_string(c.taken);
        EXPECT_EQ(store.read_crl(slot), std::string(reinterpret_cast<const char *>(bytes),
                                                    sizeof bytes));
        // A CRL is public: readable by all, as the umask allows.
        const mode_t mask = umask(0);
        umask(mask);
        auto perms = std::filesystem::status(store.crls() / slot).permissions();
        EXPECT_EQ(perms & std::filesystem::perms::all,
                  std::filesystem::perms(0644 & ~mask));
        // Nothing else appeared: the scratch file is gone again.
        EXPECT_EQ(store.slots().size(), c.present.size() + 1);
    }
}

// Several CRLs take the lowest free slots, in order.
TEST(CrlDirAdd, SeveralCrlsTakeTheLowestFreeSlotsInOrder)
{
    OpenStore open;
    const ts::TempStore &store = open.dir();
    store.put_crl("0", "old");
    store.put_crl("2", "old");
    ASSERT_EQ(open.init(), 0);
    const std::string texts[] = {"first", "second", "third"};
    std::vector<std::span<const unsigned char>> crls;
    for (const std::string &t : texts)
        crls.emplace_back(reinterpret_cast<const unsigned char *>(t.data()), t.size());
    EXPECT_EQ(slots_of(store_in_free_slots(crls)), (std::vector<int>{1, 3, 4}));
    EXPECT_EQ(store.slots(), (std::vector<std::string>{"0", "1", "2", "3", "4"}));
    EXPECT_EQ(store.read_crl("1"), "first");
    EXPECT_EQ(store.read_crl("3"), "second");
    EXPECT_EQ(store.read_crl("4"), "third");
}

// A CRL that cannot be stored stores none of them, and what failed is told
// as the run reports it: in writing, or in getting at the directory.
TEST(CrlDirAdd, FailuresLeaveNoFile)
{
    std::vector<unsigned char> big(4096, 0x5a);
    struct Case {
        const char *what;
        std::vector<std::span<const unsigned char>> crls;
        bool remove_directory;
        crl_dir_failure failure;
        std::vector<std::string> left;
    } cases[] = {
        {"several, all or none",
         {{bytes, sizeof bytes}, {big.data(), big.size()}, {bytes, sizeof bytes}},
         false, {true, EFBIG}, {"1"}},
        {"one written short", {{big.data(), big.size()}}, false, {true, EFBIG}, {"1"}},
        {"no directory", {{bytes, sizeof bytes}}, true, {false, ENOENT}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        OpenStore open;
        const ts::TempStore &store = open.dir();
        store.put_crl("1", "old");
        ASSERT_EQ(open.init(), 0);
        if (c.remove_directory)
            std::filesystem::remove_all(store.crls());
        slots_taken taken;
        {
            FileSizeLimit limit(1000);
            taken = store_in_free_slots(c.crls);
        }
        ASSERT_TRUE(taken.failure);
        EXPECT_EQ(taken.failure->writing, c.failure.writing);
        EXPECT_EQ(taken.failure->error, c.failure.error);
        EXPECT_EQ(taken.slots, std::vector<int>{});
        if (!c.remove_directory) {
            EXPECT_EQ(store.slots(), c.left);
        }
    }
}

} // namespace
