// Adding with failures injected into the system calls that store the CRL
// (tests/fault/shim): each failure is reported, ends the run with 1 and
// leaves the CRL directory as it was, without a partial slot or a scratch
// file; calls that only store less per call still store the CRL whole, and
// a file system without hard links gets it through an exclusive create.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/fault/preload.h"
#include "tests/fault/store_faults.h"
#include "tests/support/material.h"
#include "tests/support/regex.h"
#include "tests/support/run.h"

namespace {

using fault_test::read_text;

std::map<std::string, std::string> with_fault(const std::string &fault,
                                              const std::string &log)
{
    return fault_test::preload({{"REVSTORE_FAULT", fault}, {"REVSTORE_FAULT_LOG", log}});
}

TEST(AddFault, FailuresLeaveTheDirectoryAsItWas)
{
    const ts::Bytes before = ts::make_crl_der({});
    ts::CrlSpec spec;
    spec.crl_number_hex = "2a";
    const ts::Bytes added = ts::make_crl_der(spec);
    for (const fault_test::StoreFault &c : fault_test::store_faults()) {
        SCOPED_TRACE(c.fault);
        ts::TempStore store;
        store.put_crl("0", before);
        store.put_crl("2", before);
        const std::string log = (store.root() / "fault.log").string();
        ts::Result r = ts::run(store, {"-a"}, added, with_fault(c.fault, log));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(std::regex_search(r.err, std::regex(c.err))) << r.err;
        EXPECT_NE(read_text(log), "") << "the fault was never injected";
        EXPECT_EQ(store.slots(), (std::vector<std::string>{"0", "2"}));
        EXPECT_EQ(store.read_crl("0"), before);
        EXPECT_EQ(store.read_crl("2"), before);
    }
}

TEST(AddFault, WritesThatStoreLessPerCallStillStoreTheWholeCrl)
{
    ts::CrlSpec spec;
    spec.crl_number_hex = "2a";
    const ts::Bytes added = ts::make_crl_der(spec);
    for (const char *fault : {"write-trickle", "write-eintr"}) {
        SCOPED_TRACE(fault);
        ts::TempStore store;
        store.put_crl("0", added);
        const std::string log = (store.root() / "fault.log").string();
        ts::Result r = ts::run(store, {"-a"}, added, with_fault(fault, log));
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_NE(read_text(log), "") << "the fault was never injected";
        ASSERT_EQ(store.slots(), (std::vector<std::string>{"0", "1"}));
        EXPECT_EQ(store.read_crl("1"), added);
    }
}

// Where link() is refused as unsupported the slot is created exclusively
// instead: the CRL still takes the lowest free slot, whole, and no scratch
// file stays.
TEST(AddFault, FileSystemWithoutHardLinks)
{
    const ts::Bytes present = ts::make_crl_der({});
    ts::CrlSpec spec;
    spec.crl_number_hex = "2a";
    const ts::Bytes added = ts::make_crl_der(spec);
    for (const char *fault : {"link-eperm", "link-enotsup", "link-eopnotsupp", "link-enosys"}) {
        SCOPED_TRACE(fault);
        ts::TempStore store;
        store.put_crl("0", present);
        store.put_crl("2", present);
        const std::string log = (store.root() / "fault.log").string();
        ts::Result r = ts::run(store, {"-a"}, added, with_fault(fault, log));
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_NE(read_text(log), "") << "the fault was never injected";
        ASSERT_EQ(store.slots(), (std::vector<std::string>{"0", "1", "2"}));
        EXPECT_EQ(store.read_crl("1"), added);
        EXPECT_EQ(store.read_crl("0"), present);
    }
}

} // namespace
