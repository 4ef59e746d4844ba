// -e -o and --export-hashed leave files that hold their bytes already as
// they are, and with --changed-status say by their status whether any file
// changed: "&& reload" then follows the files, not the run, also on the
// good run after a failed one.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/material.h"
#include "tests/support/run.h"

namespace {

namespace fs = std::filesystem;

ts::Bytes crl_of(const char *ca, const char *number)
{
    ts::CrlSpec spec;
    spec.issuer = {{"CN", ca}};
    spec.crl_number_hex = number;
    return ts::make_crl_der(spec);
}

// A fingerprint of what a reloading server would notice: the inodes and
// change times of the directory's files.
std::string state_of(const fs::path &dir)
{
    std::string state;
    for (const std::string &name : ts::names_in(dir)) {
        struct stat st {};
        lstat((dir / name).c_str(), &st);
        state += name + " " + std::to_string(st.st_ino) + " " +
                 std::to_string(st.st_ctim.tv_sec) + "." + std::to_string(st.st_ctim.tv_nsec) +
                 "\n";
    }
    return state;
}

// One store, one output file and one hashed directory through a day of a
// timer's runs: each step is a change of the store, or none, and a run.
TEST(ChangedStatus, FollowsTheFilesNotTheRun)
{
    ts::TempStore store;
    const fs::path out_dir = store.root() / "out", file = out_dir / "crls.pem";
    const fs::path hashed = store.root() / "hashed";
    fs::create_directory(out_dir);
    const std::string o = file.string(), h = hashed.string();
    const std::string failed_pem = "Invalid Format.\n";
    const struct {
        const char *what;
        std::function<void()> change;
        std::vector<std::string> args;
        int status;
        std::string err;
        bool changed;  // whether the output's files changed
    } steps[] = {
        {"a first extraction", [&] { store.put_crl("0", crl_of("A CA", "01")); },
         {"-e", "-o", o, "--changed-status", "0"}, 0, "", true},
        {"the same again", [] {}, {"-e", "-o", o, "--changed-status", "0"}, 3, "", false},
        {"the same without the option", [] {}, {"-e", "-o", o, "0"}, 0, "", false},
        {"the same as BER: other bytes", [] {}, {"-e", "-f", "ber", "-o", o, "--changed-status", "0"},
         0, "", true},
        {"a newer CRL, and a run that fails",
         [&] { store.put_crl("0", crl_of("A CA", "02")); },
         {"-e", "-f", "der", "-o", o, "--changed-status", "0"}, 1, failed_pem, false},
        {"the good run after it", [] {}, {"-e", "-o", o, "--changed-status", "0"}, 0, "", true},
        {"nothing selected", [] {}, {"-e", "-o", o, "--changed-status", "9"}, 1, "Not match.\n",
         false},
        {"standard output always counts as written", [] {}, {"-e", "--changed-status", "0"}, 0, "",
         false},
        {"a first export", [&] { store.put_crl("1", crl_of("B CA", "01")); },
         {"--export-hashed", h, "--changed-status"}, 0, "", true},
        {"the same again", [] {}, {"--export-hashed", h, "--changed-status"}, 3, "", false},
        {"a selection that leaves one out: a removal", [] {},
         {"--export-hashed", h, "--changed-status", "1"}, 0, "", true},
        {"a selection of nothing", [] {}, {"--export-hashed", h, "--changed-status", "9"}, 1,
         "revstore: no CRL found\n", false},
        {"all again: a file written", [] {}, {"--export-hashed", h, "--changed-status"}, 0, "",
         true},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(s.what);
        s.change();
        const bool export_run = s.args.front() == "--export-hashed";
        const fs::path watched = export_run ? hashed : out_dir;
        const std::string before = fs::exists(watched) ? state_of(watched) : "";
        ts::Result r = ts::run(store, s.args);
        EXPECT_EQ(r.status, s.status);
        EXPECT_EQ(r.err, s.err);
        if (s.args.size() > 1 && s.args[1] == "--changed-status")
            EXPECT_NE(r.out, "");  // the CRL on standard output
        else
            EXPECT_EQ(r.out, "");
        EXPECT_EQ(state_of(watched) != before, s.changed) << before << state_of(watched);
    }
}

} // namespace
