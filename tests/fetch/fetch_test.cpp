// The byte limit of a fetch, wherever the transfer learns the size: from a
// Content-Length, from a file, or only as the bytes come; and what a
// file:// URL may read.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/fetch.h"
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
    };
    std::vector<fetch_request> requests;
    for (const auto &c : cases)
        requests.push_back(fetch_request{c.url, 0});
    fetch_limits limits;
    limits.timeout_seconds = 20;
    limits.max_bytes = mib;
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
    }
}

} // namespace
