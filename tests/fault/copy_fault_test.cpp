// A stored CRL that another process cuts short or rewrites while a run
// copies it out: what is written is only ever what was read.  The shim
// (tests/fault/shim) holds the run just after it copied the first of two
// large, mapped CRLs, and the test cuts the second one meanwhile.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/fault/preload.h"
#include "tests/support/material.h"
#include "tests/support/run.h"

namespace {

namespace fs = std::filesystem;
using fault_test::HangGuard;
using fault_test::HeldRun;

// Large enough for the store to map it rather than read it.
ts::Bytes large_crl(const std::string &cn)
{
    ts::CrlSpec spec;
    spec.issuer = {{"O", "Example Org"}, {"CN", cn}};
    spec.revoked.resize(50000);
    for (size_t i = 0; i < spec.revoked.size(); i++)
        spec.revoked[i].serial_hex = "1" + std::to_string(1000000 + i);
    return ts::make_crl_der(spec);
}

TEST(CopyFault, ACrlCutShortWhileExportedIsNotWrittenOut)
{
    HangGuard guard(std::chrono::minutes(2));
    ts::TempStore store;
    const ts::Bytes first = large_crl("First CA"), second = large_crl("Second CA");
    ASSERT_GT(second.size(), size_t{1} << 20);
    store.put_crl("0", first);
    store.put_crl("1", second);
    const fs::path out = store.root() / "hashed";

    // The store looks at each file as it reads it; the next look at one is
    // the check that its copy is whole.
    HeldRun exporter(store, {"--export-hashed", out.string()}, "stat");
    ASSERT_NE(exporter.wait_until_held(), 0);
    fs::resize_file(store.crls() / "1", second.size() / 2);
    exporter.release();

    EXPECT_EQ(exporter.result().status, 1);
    EXPECT_EQ(exporter.result().out, "");
    EXPECT_EQ(exporter.result().err,
              "certlib: " + (store.crls() / "1").string() + ": Input/output error\n");
    // The first CRL is there whole, the second not at all, and no scratch
    // file is left.
    const std::vector<std::string> names = ts::names_in(out);
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0], ".revstore-exported");
    EXPECT_EQ(names[1].substr(8), ".r0");
}

// Extracted, the first CRL goes out whole and the second not at all: on
// standard output the status says so; with -o the file stays as it was.
TEST(CopyFault, ACrlCutShortWhileExtractedIsNotWrittenOut)
{
    HangGuard guard(std::chrono::minutes(2));
    const ts::Bytes first = large_crl("First CA"), second = large_crl("Second CA");
    for (bool to_file : {false, true}) {
        SCOPED_TRACE(to_file ? "-o" : "standard output");
        ts::TempStore store;
        store.put_crl("0", first);
        store.put_crl("1", second);
        fs::create_directories(store.root() / "out");
        const fs::path out = store.root() / "out" / "crls.der";
        std::ofstream(out) << "the old file";
        std::vector<std::string> args = {"-e", "-f", "ber"};
        if (to_file)
            args.insert(args.end(), {"-o", out.string()});
        args.insert(args.end(), {"0", "1"});
        HeldRun extractor(store, args, "stat");
        ASSERT_NE(extractor.wait_until_held(), 0);
        fs::resize_file(store.crls() / "1", second.size() / 2);
        extractor.release();

        EXPECT_EQ(extractor.result().status, 1);
        EXPECT_EQ(extractor.result().err,
                  "certlib: " + (store.crls() / "1").string() + ": Input/output error\n");
        EXPECT_EQ(extractor.result().out, to_file ? "" : first);
        EXPECT_EQ(fault_test::read_text(out), "the old file");
        // No scratch file is left beside it.
        EXPECT_EQ(ts::names_in(store.root() / "out"), std::vector<std::string>{"crls.der"});
    }
}

} // namespace
