// What the store reads: regular files only, of bounded size, as many as the
// file system holds; and what a run does when memory runs out.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "tests/support/material.h"
#include "tests/support/run.h"

namespace {

namespace fs = std::filesystem;

const ts::Name ca_name = {{"C", "US"}, {"O", "Example Org"}, {"CN", "Example Issuing CA"}};
const char ca_text[] = "C=US, O=Example Org, CN=Example Issuing CA";
const std::map<std::string, std::string> german = {{"LC_ALL", "de_DE.UTF-8"}};

ts::Bytes crl_of(const std::string &number)
{
    ts::CrlSpec spec;
    spec.issuer = ca_name;
    spec.crl_number_hex = number;
    return ts::make_crl_der(spec);
}

// Two CRLs of one CA (slot 0 superseded by slot 2), the CA and a user
// certificate that it issued, found by its subject.
void fill(const ts::TempStore &store)
{
    store.put_crl("0", crl_of("01"));
    store.put_crl("2", crl_of("02"));
    ts::CertSpec ca;
    ca.subject = ca_name;
    store.put_cert("ca.pem", ts::to_pem(ts::make_cert_der(ca), "CERTIFICATE"));
    ts::CertSpec user;
    user.subject = {{"CN", "Jane Doe"}};
    user.issuer = ca_name;
    user.key = ts::key(ts::KeyType::ec, 2);
    user.signer = ts::key(ts::KeyType::ec, 0);
    user.ca = false;
    store.put_cert("jane.der", ts::make_cert_der(user));
}

void make_socket(const fs::path &path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.string().size(), sizeof address.sun_path) << path;
    std::strcpy(address.sun_path, path.c_str());
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0)
        << std::strerror(errno);
    close(fd);
}

// Runs revstore and fails instead of waiting for ever when it hangs (on a
// FIFO, say): each FIFO of the store is then opened for writing and closed,
// which lets a reader stuck in open go on and read its end.
ts::Result guarded_run(const ts::TempStore &store, const std::vector<std::string> &args,
                       const std::map<std::string, std::string> &env = {})
{
    auto pending = std::async(std::launch::async, [&] { return ts::run(store, args, "", env); });
    if (pending.wait_for(std::chrono::seconds(60)) == std::future_status::timeout) {
        ADD_FAILURE() << "revstore hung";
        do {
            for (const auto &e : fs::recursive_directory_iterator(store.root()))
                if (fs::is_fifo(e.path())) {
                    int fd = open(e.path().c_str(), O_WRONLY | O_NONBLOCK);
                    if (fd >= 0)
                        close(fd);
                }
        } while (pending.wait_for(std::chrono::milliseconds(100)) ==
                 std::future_status::timeout);
    }
    return pending.get();
}

struct OddFile {
    const char *kind;
    std::function<void(const ts::TempStore &, const fs::path &)> make;
};

const OddFile odd_files[] = {
    {"FIFO", [](const ts::TempStore &, const fs::path &p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }},
    {"link to a FIFO",
     [](const ts::TempStore &s, const fs::path &p) {
         ASSERT_EQ(mkfifo((s.root() / "pipe").c_str(), 0600), 0);
         fs::create_symlink(s.root() / "pipe", p);
     }},
    {"link to /dev/zero", [](const ts::TempStore &, const fs::path &p) { fs::create_symlink("/dev/zero", p); }},
    {"link to /dev/null", [](const ts::TempStore &, const fs::path &p) { fs::create_symlink("/dev/null", p); }},
    {"directory", [](const ts::TempStore &, const fs::path &p) { fs::create_directory(p); }},
    {"socket", [](const ts::TempStore &, const fs::path &p) { make_socket(p); }},
};

struct Command {
    std::vector<std::string> args;
    bool reads_certs;
};

const Command commands[] = {
    {{"-l"}, false},
    {{"-r", "SUPERSEDED=yes"}, true},  // the issuers' certificates judge
    {{"-l", "CN=Jane Doe"}, true},  // a certificate lookup
};

// Whatever sits under a slot name or in certs/ that is no regular file
// changes nothing but for one warning, when the command reads its
// directory; nothing waits for it.
TEST(StoreFiles, WhatIsNoRegularFileIsSkippedWithAWarning)
{
    for (const Command &command : commands) {
        ts::TempStore plain;
        fill(plain);
        const ts::Result expected = ts::run(plain, command.args);
        const std::vector<std::string> expected_slots = plain.slots();
        ASSERT_EQ(expected.status, 0);
        ASSERT_EQ(expected.err, "");

        for (const OddFile &odd : odd_files) {
            for (bool in_certs : {false, true}) {
                ts::TempStore store;
                fill(store);
                const fs::path path = in_certs ? store.certs() / "odd.pem" : store.crls() / "1";
                odd.make(store, path);
                SCOPED_TRACE(std::string(odd.kind) + " as " + path.string() + ", revstore " +
                             command.args[0] + (command.args.size() > 1 ? " " + command.args[1] : ""));
                const ts::Result r = guarded_run(store, command.args);
                EXPECT_EQ(r.status, expected.status);
                EXPECT_EQ(r.out, expected.out);
                EXPECT_EQ(r.err, in_certs && !command.reads_certs
                                     ? ""
                                     : "certlib: " + path.string() + ": not a regular file, skipped\n");
                std::vector<std::string> slots = expected_slots;
                if (!in_certs)
                    slots.push_back("1");
                std::sort(slots.begin(), slots.end(), [](const std::string &a, const std::string &b) {
                    return std::stoi(a) < std::stoi(b);
                });
                EXPECT_EQ(store.slots(), slots);
                EXPECT_TRUE(fs::exists(fs::symlink_status(path)));
            }
        }
    }
}

TEST(StoreFiles, TheWarningIsInTheCatalogue)
{
    ts::TempStore store;
    fill(store);
    const fs::path path = store.crls() / "1";
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    const ts::Result r = guarded_run(store, {"-l", "2"}, german);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "certlib: " + path.string() + ": keine reguläre Datei, übersprungen\n");
}

// A file of zeros that takes no room on the disk.
void sparse(const fs::path &path, off_t size)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0) << path;
    EXPECT_EQ(ftruncate(fd, size), 0) << std::strerror(errno);
    close(fd);
}

// A file past its limit is not read (a 64 GB certificate file once ended
// the run); one at the limit is read and found to be no certificate.
TEST(StoreFiles, OversizedFilesAreSkippedWithAWarning)
{
    constexpr off_t mib = off_t{1} << 20;
    struct {
        bool in_certs;
        off_t size;
        std::string warning;  // after the path
        std::map<std::string, std::string> env;
    } rows[] = {
        {true, off_t{64} << 30, ": larger than 64 MiB, skipped\n", {}},
        {true, 64 * mib + 1, ": larger than 64 MiB, skipped\n", {}},
        {true, 64 * mib + 1, ": größer als 64 MiB, übersprungen\n", german},
        {true, 64 * mib, ": no certificate, skipped\n", {}},
        {false, off_t{1} << 40, ": larger than 1024 MiB, skipped\n", {}},
        {false, 1024 * mib + 1, ": larger than 1024 MiB, skipped\n", {}},
    };
    for (const auto &row : rows) {
        ts::TempStore store;
        fill(store);
        const fs::path path = row.in_certs ? store.certs() / "huge.pem" : store.crls() / "1";
        sparse(path, row.size);
        SCOPED_TRACE(path.string() + " of " + std::to_string(row.size) + " bytes");
        const ts::Result r = ts::run(store, {"-l", "CN=Jane Doe"}, "", row.env);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, std::string("2 ) CRL: ") + ca_text + "\n");
        EXPECT_EQ(r.err, "certlib: " + path.string() + row.warning);
    }
}

// Slots 0 to count - 1, each holding the CRL: hard links of a few copies,
// since a file system bounds the links of one file.
void fill_slots(const ts::TempStore &store, int count, const ts::Bytes &crl)
{
    constexpr int per_copy = 10000;
    for (int slot = 0; slot < count; ++slot) {
        const fs::path copy = store.crls() / std::to_string(slot / per_copy * per_copy);
        if (slot % per_copy == 0)
            store.put_crl(copy.filename(), crl);
        else
            fs::create_hard_link(copy, store.crls() / std::to_string(slot));
    }
}

// Every slot file once stayed mapped for the run, so that past the
// kernel's limit of mappings (65,530 by default) slots were reported as
// no CRL and removing ran out of memory.
TEST(StoreFiles, SeventyThousandSlots)
{
    constexpr int count = 70000;
    ts::TempStore store;
    fill_slots(store, count, crl_of("01"));
    std::string expected;
    for (int slot = 0; slot < count; ++slot) {
        char line[128];
        std::snprintf(line, sizeof line, "%-2d) CRL: %s\n", slot, ca_text);
        expected += line;
    }
    ts::Result r = ts::run(store, {"-l"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(r.out == expected) << "listed " << std::count(r.out.begin(), r.out.end(), '\n')
                                   << " lines";

    // A newer CRL supersedes every one of them.
    store.put_crl(std::to_string(count), crl_of("02"));
    r = ts::run(store, {"-r", "SUPERSEDED=yes"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(store.slots(), std::vector<std::string>{std::to_string(count)});
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool under_asan = true;
#elif defined(__has_feature)
constexpr bool under_asan = __has_feature(address_sanitizer);
#else
constexpr bool under_asan = false;
#endif

std::string slurp(const fs::path &path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// Memory that runs out ends the run with the one message, wherever it
// runs out.  The address space is limited for revstore alone, through the
// shell.
TEST(StoreFiles, MemoryThatRunsOutEndsTheRunWithItsMessage)
{
    if (under_asan)
        GTEST_SKIP() << "the sanitizer's allocator reports running out itself";
    // Many small CRLs, where the toolkit's allocations take the most (the
    // report keeps them all; the names alone keep none); one file too big
    // to be read at all.
    const struct {
        std::function<void(const ts::TempStore &)> fill;
        int kib;  // of address space
        const char *list;
    } rows[] = {
        {[](const ts::TempStore &store) { fill_slots(store, 70000, crl_of("01")); }, 100 << 10,
         "-v -l"},
        {[](const ts::TempStore &store) {
             store.put_crl("0", crl_of("01"));
             sparse(store.crls() / "1", off_t{512} << 20);
         },
         256 << 10, "-l"},
    };
    for (const auto &row : rows) {
        ts::TempStore store;
        row.fill(store);
        const fs::path out = store.root() / "out", err = store.root() / "err";
        for (const char *locale : {"C", "de_DE.UTF-8"}) {
            const std::string command =
                "unset LANGUAGE; ulimit -v " + std::to_string(row.kib) + " && CERTLIB_DIR='" +
                store.root().string() + "' LC_ALL=" + locale + " exec '" + REVSTORE_BIN +
                "' " + row.list + " >'" + out.string() + "' 2>'" + err.string() + "'";
            const int status = std::system(command.c_str());
            ASSERT_TRUE(WIFEXITED(status)) << status;
            EXPECT_EQ(WEXITSTATUS(status), 1);
            EXPECT_EQ(slurp(out), "");
            EXPECT_EQ(slurp(err), std::string(locale) == "C"
                                      ? "revstore:  Out of memory.\n"
                                      : "revstore:  Nicht genügend Arbeitsspeicher.\n");
        }
    }
}

} // namespace
