// --export-hashed with failures injected into the writing of its files
// (tests/fault/shim): a failed write leaves no part of a file and no
// scratch file, and where a file cannot be linked in whole from its
// unnamed write the export writes it through a scratch name instead.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "tests/fault/preload.h"
#include "tests/support/material.h"
#include "tests/support/run.h"

namespace {

namespace fs = std::filesystem;
using fault_test::read_text;

std::map<std::string, std::string> files_in(const fs::path &dir)
{
    std::map<std::string, std::string> files;
    if (fs::exists(dir))
        for (const auto &e : fs::directory_iterator(dir))
            files[e.path().filename().string()] = read_text(e.path());
    return files;
}

TEST(ExportFault, FailedWritesLeaveNoPartAndUnlinkableFilesTakeTheScratchWay)
{
    struct Case {
        const char *fault;
        int status;
        std::string err;  // a regular expression
    } cases[] = {
        {"write-enospc", 1, "^revstore: cannot write .*/out/[0-9a-f]{8}\\.r0: No space left on device\n$"},
        {"write-short", 1, "^revstore: cannot write .*/out/[0-9a-f]{8}\\.r0: No space left on device\n$"},
        {"link-eio", 0, "^$"},
        {"link-eperm", 0, "^$"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fault);
        ts::TempStore store;
        for (const char *slot : {"0", "1"}) {
            ts::CrlSpec spec;
            spec.issuer = {{"CN", std::string("CA ") + slot}};
            store.put_crl(slot, ts::make_crl_der(spec));
        }
        const fs::path plain = store.root() / "plain", out = store.root() / "out";
        ASSERT_EQ(ts::run(store, {"--export-hashed", plain.string()}).status, 0);
        const std::string log = (store.root() / "fault.log").string();
        const ts::Result r = ts::run(store, {"--export-hashed", out.string()}, "",
                                     fault_test::preload({{"REVSTORE_FAULT", c.fault},
                                                          {"REVSTORE_FAULT_LOG", log},
                                                          {"REVSTORE_FAULT_DIR", out.string() + "/"}}));
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(std::regex_search(r.err, std::regex(c.err))) << r.err;
        EXPECT_NE(read_text(log), "") << "the fault was never injected";
        std::map<std::string, std::string> left = files_in(out);
        if (c.status == 0) {
            EXPECT_EQ(left, files_in(plain));
        } else {
            left.erase(".revstore-exported");
            EXPECT_EQ(left, (std::map<std::string, std::string>{}));
        }
    }
}

} // namespace
