// Adding with failures injected into the system calls that store the CRL
// (tests/fault/shim): each failure is reported, ends the run with 1 and
// leaves the CRL directory as it was, without a partial slot or a scratch
// file; calls that only store less per call still store the CRL whole.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/material.h"
#include "tests/support/run.h"

namespace {

// The environment that preloads the shim with one fault.  A sanitized
// revstore wants its runtime first in the library list; the shim needs no
// part of it.
std::map<std::string, std::string> with_fault(const std::string &fault,
                                              const std::string &log)
{
    const char *asan = std::getenv("ASAN_OPTIONS");
    std::string options = asan && *asan ? std::string(asan) + ":" : "";
    return {{"LD_PRELOAD", FAULT_SHIM},
            {"REVSTORE_FAULT", fault},
            {"REVSTORE_FAULT_LOG", log},
            {"ASAN_OPTIONS", options + "verify_asan_link_order=0"}};
}

std::string read_text(const std::string &path)
{
    std::ifstream f(path);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

TEST(AddFault, FailuresLeaveTheDirectoryAsItWas)
{
    const ts::Bytes before = ts::make_crl_der({});
    ts::CrlSpec spec;
    spec.crl_number_hex = "2a";
    const ts::Bytes added = ts::make_crl_der(spec);
    const std::string directory = "^/.*/crls: ";
    const std::string database = "^Unable to open CRL database\\.: ";
    struct Case {
        const char *fault;
        std::string err;  // a regular expression
    } cases[] = {
        {"write-short", directory + "No space left on device\n$"},
        {"write-enospc", directory + "No space left on device\n$"},
        {"write-edquot", directory + "Disk quota exceeded\n$"},
        {"write-zero", directory + "Input/output error\n$"},
        {"fsync-eio", directory + "Input/output error\n$"},
        {"close-eio", directory + "Input/output error\n$"},
        {"open-eacces", database + "Permission denied\n$"},
        {"open-enospc", database + "No space left on device\n$"},
        {"link-eio", database + "Input/output error\n$"},
        {"link-emlink", database + "Too many links\n$"},
    };
    for (const Case &c : cases) {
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

} // namespace
