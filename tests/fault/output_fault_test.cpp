// -e -o with failures injected into the writing of the output file
// (tests/fault/shim): whichever call fails, halfway through the CRLs or at
// the end, the old file stays as it was, byte for byte, and no scratch
// file is left beside it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/fault/preload.h"
#include "tests/support/material.h"
#include "tests/support/run.h"

namespace {

namespace fs = std::filesystem;
using fault_test::read_text;

std::vector<std::string> names_in(const fs::path &dir)
{
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    return names;
}

TEST(OutputFault, FailuresLeaveTheOldFileWhole)
{
    struct Case {
        const char *fault;
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {"write-short", {}, "Failure to extract PEM format.\n"},
        {"write-enospc", {"-f", "ber"}, "Unable to write to output file.\n"},
        {"write-zero", {}, "Failure to extract PEM format.\n"},
        {"fsync-eio", {}, "Failure to extract PEM format.\n"},
        {"close-eio", {"-f", "ber"}, "Unable to write to output file.\n"},
        {"rename-eio", {}, "Failure to extract PEM format.\n"},
        {"open-eacces", {}, "Failure to extract PEM format.\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fault);
        ts::TempStore store;
        for (const char *slot : {"0", "1", "2"}) {
            ts::CrlSpec spec;
            spec.crl_number_hex = std::string("0") + slot;
            spec.issuer = {{"CN", std::string("CA ") + slot}};
            store.put_crl(slot, ts::make_crl_der(spec));
        }
        const fs::path dir = store.root() / "out";
        fs::create_directory(dir);
        const fs::path out = dir / "crls.pem";
        const std::string old = "the CRLs a server reads now\n";
        std::ofstream(out, std::ios::binary) << old;
        const std::string log = (store.root() / "fault.log").string();
        std::vector<std::string> args = {"-e", "-o", out.string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.insert(args.end(), {"0", "1", "2"});
        ts::Result r = ts::run(store, args, "",
                               fault_test::preload({{"REVSTORE_FAULT", c.fault},
                                                    {"REVSTORE_FAULT_LOG", log},
                                                    {"REVSTORE_FAULT_DIR", dir.string() + "/"}}));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
        EXPECT_NE(read_text(log), "") << "the fault was never injected";
        EXPECT_EQ(read_text(out), old);
        EXPECT_EQ(names_in(dir), std::vector<std::string>{"crls.pem"});
    }
}

} // namespace
