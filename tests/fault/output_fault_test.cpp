// Failures injected into the writing of the output (tests/fault/shim): -e
// -o leaves the old file as it was whichever call fails, and standard
// output loses nothing to short or interrupted writes and tells a failed
// one.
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

// The directory iterator skips only "." and "..", so a scratch file with a leading dot would be
// listed too. The names come in no set order, which does not matter to a caller that expects
// exactly one.
std::vector<std::string> names_in(const fs::path &dir)
{
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    return names;
}

TEST(OutputFault, FailuresLeaveTheOldFileWhole)
{
    // Empty args leave the default format, PEM, and "-f ber" picks the other; err is the
    // extraction's own message and differs with that format. why is the system's text for the
    // injected failure, which ends the second line of standard error.
    struct Case {
        const char *fault;
        std::vector<std::string> args;
        std::string err;
        std::string why;  // beside the file's name
    } cases[] = {
        {"write-short", {}, "Failure to extract PEM format.\n", "No space left on device"},
        {"write-enospc", {"-f", "ber"}, "Unable to write to output file.\n",
         "No space left on device"},
        {"write-zero", {}, "Failure to extract PEM format.\n", "Input/output error"},
        {"fsync-eio", {}, "Failure to extract PEM format.\n", "Input/output error"},
        {"close-eio", {"-f", "ber"}, "Unable to write to output file.\n", "Input/output error"},
        {"rename-eio", {}, "Failure to extract PEM format.\n", "Input/output error"},
        {"open-eacces", {}, "Failure to extract PEM format.\n", "Permission denied"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fault);
        // A new store for each case means a new log as well, so a log left by one fault cannot
        // pass for the injection of the next.
        ts::TempStore store;
        for (const char *slot : {"0", "1", "2"}) {
            ts::CrlSpec spec;
            // The leading zero keeps the hex at two digits: slot "2" gives "02".
            spec.crl_number_hex = std::string("0") + slot;
            spec.issuer = {{"CN", std::string("CA ") + slot}};
            store.put_crl(slot, ts::make_crl_der(spec));
        }
        // The output has a directory of its own, while the log lies one level up in the store's
        // root. So the shim is pointed at this directory alone, and the listing at the end can
        // demand that crls.pem is the only name in it.
        const fs::path dir = store.root() / "out";
        fs::create_directory(dir);
        const fs::path out = dir / "crls.pem";
        const std::string old = "the CRLs a server reads now\n";
        std::ofstream(out, std::ios::binary) << old;
        const std::string log = (store.root() / "fault.log").string();
        std::vector<std::string> args = {"-e", "-o", out.string()};
        // The format options must come before the slots; a ber case runs as "-e -o <out> -f ber 0
        // 1 2".
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.insert(args.end(), {"0", "1", "2"});
        ts::Result r = ts::run(store, args, "",
                               fault_test::preload({{"REVSTORE_FAULT", c.fault},
                                                    {"REVSTORE_FAULT_LOG", log},
                                                    {"REVSTORE_FAULT_DIR", dir.string() + "/"}}));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err + "revstore: cannot write " + out.string() + ": " + c.why + "\n");
        EXPECT_NE(read_text(log), "") << "the fault was never injected";
        EXPECT_EQ(read_text(out), old);
        EXPECT_EQ(names_in(dir), std::vector<std::string>{"crls.pem"});
    }
}

// Standard output is written by the run itself, from a buffer that holds
// less than these outputs: short writes and an interruption lose nothing,
// and a write that fails is told once, with status 1, after the bytes
// that did go out; an extraction tells its own failure.
TEST(OutputFault, StandardOutputLosesNothingAndTellsAFailure)
{
    ts::TempStore store;
    ts::CrlSpec spec;
    // Serials run from 100001 to 101000, and every fourth entry, 250 in all, carries a reason, so
    // entries with and without one are both listed.
    for (int i = 1; i <= 1000; ++i) {
        ts::Revoked entry;
        entry.serial_hex = std::to_string(100000 + i);
        if (i % 4 == 0)
            entry.reason = 1;
        spec.revoked.push_back(entry);
    }
    store.put_crl("0", ts::make_crl_der(spec));
    const std::string log = (store.root() / "fault.log").string();
    // Removing the log before each run ties a log that is not empty to that very run, since all
    // runs here share one store and one log path.
    const auto faulty = [&](const std::vector<std::string> &args, const char *fault) {
        std::filesystem::remove(log);
        return ts::run(store, args, "",
                       fault_test::preload({{"REVSTORE_FAULT", fault},
                                            {"REVSTORE_FAULT_STDOUT", "1"},
                                            {"REVSTORE_FAULT_LOG", log}}));
    };
    const std::vector<std::string> report = {"-v", "-l"}, json = {"--json", "-v", "-l"},
                                   pem = {"-e", "0"}, ber = {"-e", "-f", "ber", "0"};
    // Outputs of runs without a fault, keyed by their arguments, are what the faulty runs are
    // measured against. A key not filled here would read as an empty string, so the loops below
    // must keep to these four argument lists.
    std::map<std::vector<std::string>, std::string> whole;
    for (const auto &args : {report, json, pem, ber}) {
        const ts::Result r = ts::run(store, args);
        ASSERT_EQ(r.status, 0) << r.err;
        whole[args] = r.out;
    }
    // More than 131072 bytes, so that the report cannot leave in a single buffer's worth.
    ASSERT_GT(whole[report].size(), 2u * 65536);

    for (const char *fault : {"write-eintr", "write-trickle"})
        for (const auto &args : {report, json, pem}) {
            SCOPED_TRACE(std::string(fault) + " " + args[0]);
            const ts::Result r = faulty(args, fault);
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.err, "");
            // Comparing inside EXPECT_TRUE makes a mismatch print two sizes instead of two very
            // long texts.
            EXPECT_TRUE(r.out == whole[args]) << r.out.size() << " bytes of " << whole[args].size();
            EXPECT_NE(read_text(log), "") << "the fault was never injected";
        }

    struct Case {
        std::vector<std::string> args;
        const char *fault;
        std::string err;
    } cases[] = {
        {report, "write-short", "revstore: error writing output: No space left on device\n"},
        {report, "write-zero", "revstore: error writing output: Input/output error\n"},
        {json, "write-epipe", "revstore: error writing output: Broken pipe\n"},
        {pem, "write-short", "Failure to extract PEM format.\n"},
        {ber, "write-enospc", "Unable to write to output file.\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.fault) + " " + c.args[0]);
        const ts::Result r = faulty(c.args, c.fault);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err);
        // This holds only when the output is a prefix of the whole one: "abc" passes against
        // "abcdef", "abd" does not, and neither does anything longer than the whole. Empty output
        // passes too, as a fault may strike the first write.
        EXPECT_EQ(whole[c.args].compare(0, r.out.size(), r.out), 0) << "only what was written";
        EXPECT_NE(read_text(log), "") << "the fault was never injected";
    }
}

} // namespace
