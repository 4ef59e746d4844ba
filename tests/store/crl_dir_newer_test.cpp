// Storing what is newer, one CRL at a time or many in one session under one
// hold of the lock: the session's view of the directory must stay what a
// fresh look would find.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/store/crl_dir_newer.h"
#include "tests/store/helpers.h"

namespace {

using store_test::OpenStore;

// Made once each: signatures differ from one making to the next.
const ts::Bytes &crl_of(const std::string &ca, const std::string &number)
{
    static std::map<std::string, ts::Bytes> made;
    ts::Bytes &crl = made[ca + "#" + number];
    if (crl.empty()) {
        ts::CrlSpec spec;
        spec.issuer = {{"CN", ca}};
        spec.crl_number_hex = number;
        crl = ts::make_crl_der(spec);
    }
    return crl;
}

// What storing one CRL came to, as a test can compare it.
std::string outcome(const stored_if_newer &s)
{
    if (s.failure)
        return "failed";
    if (s.slot >= 0)
        return "slot " + std::to_string(s.slot);
    return s.older ? "older" : "up to date";
}

struct Step {
    const char *ca;
    const char *number;
    const char *outcome;
};

// Slot 0 holds no CRL, slot 1 CA A's first CRL.  Each step's outcome, and
// at the end what the directory holds, are the same whether every CRL
// takes the lock and looks afresh or one session stores them all.
TEST(CrlDirNewer, ASessionStoresAsSeparateRunsWould)
{
    const Step steps[] = {
        {"A", "02", "slot 2"},      // supersedes slot 1, which goes
        {"B", "01", "slot 1"},      // the lowest free slot again
        {"A", "02", "up to date"},
        {"A", "01", "older"},
        {"A", "03", "slot 3"},      // slot 2 goes
        {"B", "02", "slot 2"},      // slot 1 goes
        {"C", "01", "slot 1"},
    };
    for (bool session : {false, true}) {
        SCOPED_TRACE(session ? "one session" : "a lock for each");
        OpenStore open;
        const ts::TempStore &store = open.dir();
        store.put_crl("0", "no CRL");
        store.put_crl("1", crl_of("A", "01"));
        ASSERT_EQ(open.init(), 0);
        auto held = std::make_unique<crl_dir_session>();
        for (const Step &step : steps) {
            SCOPED_TRACE(std::string(step.ca) + " " + step.number);
            const auto crl = store_test::decode_crl(crl_of(step.ca, step.number), "");
            const stored_if_newer s =
                session ? held->store_if_newer(crl->entry) : store_if_newer(crl->entry);
            EXPECT_EQ(outcome(s), step.outcome);
            EXPECT_TRUE(s.not_removed.empty());
        }
        held.reset();
        EXPECT_EQ(store.slots(), (std::vector<std::string>{"0", "1", "2", "3"}));
        EXPECT_EQ(store.read_crl("1"), crl_of("C", "01"));
        EXPECT_EQ(store.read_crl("2"), crl_of("B", "02"));
        EXPECT_EQ(store.read_crl("3"), crl_of("A", "03"));
    }
}

// A session holds the lock from its first CRL to its end, so that no other
// run changes the directory under its view.
TEST(CrlDirNewer, ASessionHoldsTheLockToItsEnd)
{
    OpenStore open;
    const ts::TempStore &store = open.dir();
    ASSERT_EQ(open.init(), 0);
    auto try_lock = [&] {
        const int dir = ::open(store.crls().c_str(), O_RDONLY | O_DIRECTORY);
        const bool got = flock(dir, LOCK_EX | LOCK_NB) == 0;
        close(dir);
        return got;
    };
    auto session = std::make_unique<crl_dir_session>();
    EXPECT_TRUE(try_lock());
    for (const char *number : {"01", "02"}) {
        const auto crl = store_test::decode_crl(crl_of("A", number), "");
        EXPECT_GE(session->store_if_newer(crl->entry).slot, 0);
        EXPECT_FALSE(try_lock());
    }
    session.reset();
    EXPECT_TRUE(try_lock());
    EXPECT_EQ(store.slots(), std::vector<std::string>{"1"});
}

} // namespace
