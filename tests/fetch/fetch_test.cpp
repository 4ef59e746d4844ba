// The byte limit of a fetch, wherever the transfer learns the size: from a
// Content-Length, from a file, or only as the bytes come; and what a
// file:// URL may read.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/fetch/fetch.h"
#include "tests/support/hang_guard.h"
#include "tests/support/http_server.h"

namespace {

TEST(Fetch, TheByteLimitHoldsAndFileUrlsReadRegularFilesOnly)
{
    ts::HangGuard guard(std::chrono::seconds(60));
    std::string why;
    ASSERT_TRUE(fetch_init(why)) << why;
    ts::LoopbackServer www;
    const size_t mib = size_t{1} << 20;
    www.put("three-mib", std::string(3 * mib, 'x'));
    www.put("small", std::string(1000, 'x'));
    const std::string file = "file://" + (www.dir() / "three-mib").string();
    const std::string fifo = (www.dir() / "fifo").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        std::string url;
        std::string failure;   // empty: fetched
        size_t bytes;
    } cases[] = {
        {www.url("stream/1000"), "", 1000},
        {www.url("stream/" + std::to_string(mib)), "", mib},
        {www.url("stream/" + std::to_string(mib + 1)), "more than 1 MiB", 0},
        {www.url("stream/" + std::to_string(3 * mib)), "more than 1 MiB", 0},
        {www.url("huge"), "more than 1 MiB", 0},
        {www.url("small"), "", 1000},
        {www.url("three-mib"), "more than 1 MiB", 0},
        {file, "more than 1 MiB", 0},
        {"file://" + (www.dir() / "small").string() + "?q#f", "", 1000},
        {"file://localhost" + (www.dir() / "sm%61ll").string(), "", 1000},
        // Only regular files: a device would feed it without end, a FIFO
        // would hold it.
        {"file:///dev/zero", "not a regular file", 0},
        {"file:///dev/zero?x", "not a regular file", 0},
        {"file:///dev/%7Aero", "not a regular file", 0},
        {"FILE://localhost/dev/zero", "not a regular file", 0},
        {"file://" + fifo, "not a regular file", 0},
        {"file://" + www.dir().string(), "not a regular file", 0},
        // The path as the URL syntax resolves it, though part of it is not
        // there; and a host that libcurl would take for local.
        {"file://" + (www.dir() / "no" / "such").string() + "/../../fifo",
         "not a regular file", 0},
        {"file://127.0.0.1" + (www.dir() / "small").string(),
         "a file URL may name no host but localhost", 0},
        {"file://ca.example.org/etc/passwd", "a file URL may name no host but localhost", 0},
        {"file://" + (www.dir() / "sm%00all").string(),
         "not a file URL that names a local path", 0},
        {"file://" + (www.dir() / "none").string(), "Couldn't read a file:// file", 0},
        {www.url("bighead"), "the response header is too large", 0},
    };
    std::vector<fetch_request> requests;
    for (const auto &c : cases)
        requests.push_back(fetch_request{c.url, 0});
    fetch_limits limits;
    limits.timeout_seconds = 20;
    limits.max_bytes = mib;
    // One at a time: bodies in flight together share one body's limit
    // (below), which would fail the largest of them first.
    limits.parallel = 1;
    std::vector<fetch_result> results(requests.size());
    std::vector<int> seen(requests.size());
    fetch_all(requests, limits, [&](const fetch_result &r) {
        results.at(r.index) = r;
        seen.at(r.index)++;
    });
    for (size_t i = 0; i < std::size(cases); i++) {
        SCOPED_TRACE(cases[i].url);
        EXPECT_EQ(seen[i], 1);
        EXPECT_EQ(results[i].failure, cases[i].failure);
        EXPECT_EQ(results[i].body.size(), cases[i].bytes);
        // Of these failures only a body beyond the limit is one of what
        // came: the rest could not be fetched.
        EXPECT_EQ(results[i].refused, cases[i].failure.starts_with("more than"));
    }
}

// Peak resident memory so far, from the kernel's account.
size_t peak_kib()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stoul(line.substr(6));
    return 0;
}

// Bodies go to scratch files as they come: eight that never end cost no
// memory, each fails by the size limit alone or beside the others, and the
// good URL beside them is fetched whole.
TEST(Fetch, EndlessBodiesCostNoMemory)
{
    ts::HangGuard guard(std::chrono::seconds(120));
    std::string why;
    ASSERT_TRUE(fetch_init(why)) << why;
    ts::LoopbackServer www;
    const size_t mib = size_t{1} << 20;
    www.put("good", std::string(1000, 'g'));
    std::vector<fetch_request> requests;
    for (int i = 0; i < 8; i++)
        requests.push_back({www.url("stream/" + std::to_string(48 * mib)), 0});
    requests.push_back({www.url("good"), 0});
    fetch_limits limits;
    limits.timeout_seconds = 60;
    limits.max_bytes = 32 * mib;
    const size_t before = peak_kib();
    std::vector<std::string> failures(requests.size(), "<none>");
    std::string good;
    fetch_all(requests, limits, [&](const fetch_result &r) {
        failures.at(r.index) = r.failure;
        if (r.index == 8)
            good = r.body.text();
    });
    for (size_t i = 0; i < 8; i++)
        EXPECT_TRUE(failures[i] == "more than 32 MiB" ||
                    failures[i] == "more than 32 MiB of answers at once")
            << i << ": " << failures[i];
    EXPECT_EQ(failures[8], "");
    EXPECT_EQ(good, std::string(1000, 'g'));
    // Held in memory, the bodies would take 8 * 32 MiB at least.
    EXPECT_LT(peak_kib() - before, 32u * 1024) << "KiB more at the peak";
}

// The bytes of the nameless files that the process holds open: the bodies
// kept so far.
size_t scratch_held()
{
    size_t held = 0;
    for (const auto &e : std::filesystem::directory_iterator("/proc/self/fd")) {
        struct stat st;
        if (stat(e.path().c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 0)
            held += static_cast<size_t>(st.st_size);
    }
    return held;
}

// Bodies that never end fail alone: the bodies in flight share one body's
// limit, and where they would pass it the largest fails, so that the
// smaller ones beside them arrive whole, and the scratch directory holds
// no more than the limit at once.
TEST(Fetch, EndlessBodiesFailAloneBesideTheOthers)
{
    ts::HangGuard guard(std::chrono::seconds(120));
    std::string why;
    ASSERT_TRUE(fetch_init(why)) << why;
    ts::LoopbackServer www;
    const size_t kib = 1024, mib = kib * kib;
    const size_t sizes[] = {10 * kib, 100 * kib, 300 * kib};
    std::vector<fetch_request> requests;
    std::vector<std::string> wanted;  // empty: endless
    for (int round = 0; round < 3; round++) {
        for (int i = 0; i < 2; i++) {
            requests.push_back({www.url("stream/" + std::to_string(256 * mib)), 0});
            wanted.emplace_back();
        }
        const std::string name = "good" + std::to_string(round);
        wanted.push_back(std::string(sizes[round], static_cast<char>('a' + round)));
        www.put(name, wanted.back());
        requests.push_back({www.url(name), 0});
    }
    fetch_limits limits;
    limits.timeout_seconds = 60;
    limits.max_bytes = 4 * mib;
    std::vector<fetch_result> results(requests.size());
    // The bodies handed over are kept below, beyond the budget of those in
    // flight; only the rest counts against it.
    size_t most_held = 0, kept = 0;
    fetch_all(requests, limits, [&](const fetch_result &r) {
        results.at(r.index) = r;
        kept += r.body.size();
        const size_t held = scratch_held();
        most_held = std::max(most_held, held > kept ? held - kept : 0);
    });
    EXPECT_LE(most_held, limits.max_bytes);
    for (size_t i = 0; i < requests.size(); i++) {
        SCOPED_TRACE(requests[i].url);
        if (wanted[i].empty()) {
            EXPECT_TRUE(results[i].failure == "more than 4 MiB" ||
                        results[i].failure == "more than 4 MiB of answers at once")
                << results[i].failure;
        } else {
            EXPECT_EQ(results[i].failure, "");
            EXPECT_EQ(results[i].body.text(), wanted[i]);
        }
    }
}

// The timeout bounds every stretch without a byte, not the transfer: a body
// that keeps coming arrives however long it takes, one that stops fails;
// and the run's deadline bounds them all, those not yet started too.
TEST(Fetch, ProgressNotTotalTimeWithinTheRunsDeadline)
{
    ts::HangGuard guard(std::chrono::seconds(120));
    std::string why;
    ASSERT_TRUE(fetch_init(why)) << why;
    ts::LoopbackServer www;
    const std::string body(10000, 'b');
    www.put("crl", body);
    const struct {
        const char *what;
        long timeout;
        long run;
        std::vector<std::string> paths;
        std::vector<std::string> failures;  // empty: the body arrived
    } cases[] = {
        {"slow but steady, 5 s in all", 2, 3600, {"trickle/500/crl"}, {""}},
        {"stalled halfway", 2, 3600, {"stall/crl"}, {"Timeout was reached"}},
        {"steady beyond the run's deadline, and one after it", 10, 2,
         {"trickle/500/crl", "crl"},
         {"the run's deadline of 2 seconds passed", "the run's deadline of 2 seconds passed"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<fetch_request> requests;
        for (const std::string &path : c.paths)
            requests.push_back({www.url(path), 0});
        fetch_limits limits;
        limits.parallel = 1;
        limits.timeout_seconds = c.timeout;
        limits.run_seconds = c.run;
        limits.max_bytes = 1 << 20;
        std::vector<fetch_result> results(requests.size());
        fetch_all(requests, limits, [&](const fetch_result &r) { results.at(r.index) = r; });
        for (size_t i = 0; i < requests.size(); i++) {
            EXPECT_EQ(results[i].failure, c.failures[i]) << c.paths[i];
            EXPECT_EQ(results[i].body.text(), c.failures[i].empty() ? body : "") << c.paths[i];
        }
    }
}

// A link that turns between a regular file and a FIFO while file URLs are
// read makes no read wait: each either reads the file or refuses a FIFO.
TEST(Fetch, ALinkSwappedBetweenAFileAndAFifoNeverHolds)
{
    ts::HangGuard guard(std::chrono::seconds(60));
    std::string why;
    ASSERT_TRUE(fetch_init(why)) << why;
    ts::LoopbackServer www;  // for its directory
    const std::filesystem::path file = www.dir() / "crl", fifo = www.dir() / "fifo",
                                link = www.dir() / "link", next = www.dir() / "next";
    www.put("crl", std::string(100, 'c'));
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::atomic<bool> stop = false;
    std::thread swapper([&] {
        for (bool to_fifo = false; !stop; to_fifo = !to_fifo) {
            std::filesystem::remove(next);
            std::filesystem::create_symlink(to_fifo ? fifo : file, next);
            std::filesystem::rename(next, link);
        }
    });
    fetch_limits limits;
    limits.max_bytes = 1 << 20;
    std::set<std::string> outcomes;
    for (int i = 0; i < 200; i++)
        fetch_all({fetch_request{"file://" + link.string(), 0}}, limits,
                  [&](const fetch_result &r) {
                      outcomes.insert(r.failure.empty() ? r.body.text() : r.failure);
                  });
    stop = true;
    swapper.join();
    for (const std::string &o : outcomes)
        EXPECT_TRUE(o == std::string(100, 'c') || o == "not a regular file" ||
                    o == "Couldn't read a file:// file")
            << o;
}

} // namespace
