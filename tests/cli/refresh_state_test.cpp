// The refresh state: what the servers said last, sent back so that an
// unchanged CRL costs a 304 (RFC 9110, 13.1), and a state file that cannot
// be believed costing nothing but that.  Nothing here reaches beyond
// 127.0.0.1.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/cli/refresh_material.h"
#include "tests/support/hang_guard.h"

namespace {

namespace fs = std::filesystem;
using namespace refresh_material;

std::string sha256_hex(const std::string &bytes)
{
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(bytes.data(), bytes.size(), md, &n, EVP_sha256(), nullptr);
    std::string hex;
    for (unsigned int i = 0; i < n; i++) {
        static const char digits[] = "0123456789abcdef";
        hex += digits[md[i] >> 4];
        hex += digits[md[i] & 15];
    }
    return hex;
}

std::string read_text(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<std::string> fields_of(const std::string &line)
{
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string f; std::getline(in, f, '\t');)
        fields.push_back(f);
    if (!line.empty() && line.back() == '\t')
        fields.emplace_back();
    return fields;
}

// The one record of the state file, its fields split.
std::vector<std::string> only_record(const ts::TempStore &store)
{
    const std::vector<std::string> lines = lines_of(read_text(store.root() / "refresh-state"));
    EXPECT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines.at(0), "revstore-refresh-state 1");
    return lines.size() == 2 ? fields_of(lines[1]) : std::vector<std::string>(6);
}

TEST(RefreshState, AsksWithWhatTheServerSaidAndA304IsUpToDate)
{
    ts::HangGuard guard(std::chrono::minutes(2));
    OneCa one;
    auto &[www, store, url] = one;
    const ts::Bytes first = crl_of("A CA", 0);
    www.put("a.crl", first);
    EXPECT_EQ(seen(refresh(store)), (Seen{url + ": stored in slot 0\n", "", 0}));
    EXPECT_EQ(www.take_requests(), std::vector<std::string>{"/a.crl\t-\t-"});

    // URL, ETag, Last-Modified, when, slot, digest.
    std::vector<std::string> record = only_record(store);
    ASSERT_EQ(record.size(), 6u);
    EXPECT_EQ(record[0], url);
    EXPECT_EQ(record[1].size(), 18u) << record[1];
    EXPECT_TRUE(record[2].ends_with(" GMT")) << record[2];
    EXPECT_LE(std::llabs(std::stoll(record[3]) - now), 60) << record[3];
    EXPECT_EQ(record[4], "0");
    EXPECT_EQ(record[5], sha256_hex(first));
    const std::string asked = "/a.crl\t" + record[1] + "\t" + record[2];
    EXPECT_EQ(fs::status(store.root() / "refresh-state").permissions(), fs::perms(0600));

    // The server's file is newer than the CRL's this-update, so that the
    // time alone would get the whole CRL again; its validators get a 304.
    ts::Result r = refresh(store, {"--json"});
    EXPECT_NE(r.out.find("\"result\":\"up-to-date\",\"slot\":null,\"reason\":null,"
                         "\"reason_code\":null,\"http_status\":304,"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(www.take_requests(), std::vector<std::string>{asked});

    // A URL of the URL list is asked the same way.
    const std::string listed = www.url("listed.crl");
    store.put_cert("b.pem", ca_cert("B CA", 1, {}));
    www.put("listed.crl", crl_of("B CA", 1));
    std::ofstream(store.root() / "refresh-urls") << listed << "\n";
    EXPECT_EQ(seen(refresh(store, {"CN=A CA"})), (Seen{url + ": up to date\n", "", 0}));
    EXPECT_EQ(lines_of(read_text(store.root() / "refresh-state")).size(), 2u);
    r = refresh(store);
    EXPECT_EQ(sorted_lines(r.out), sorted_lines(url + ": up to date\n" + listed +
                                                ": stored in slot 1\n"));
    www.take_requests();
    r = refresh(store);
    EXPECT_EQ(sorted_lines(r.out),
              sorted_lines(url + ": up to date\n" + listed + ": up to date\n"));
    for (const std::string &line : www.take_requests())
        EXPECT_FALSE(line.ends_with("\t-\t-")) << line;

    // Once the CRL that came with the validators is gone, they are not
    // sent: a 304 would keep the store without it.
    ASSERT_EQ(ts::run(store, {"-r", "0"}).status, 0);
    EXPECT_EQ(seen(refresh(store, {"CN=A CA"})), (Seen{url + ": stored in slot 0\n", "", 0}));
    EXPECT_EQ(www.take_requests(), std::vector<std::string>{"/a.crl\t-\t-"});

    // A new CRL on the server no longer has the ETag: it comes whole and
    // is judged as any other.
    const ts::Bytes second = crl_of("A CA", 0, {2, now - 3600});
    www.put("a.crl", second);
    EXPECT_EQ(seen(refresh(store, {"CN=A CA"})), (Seen{url + ": stored in slot 2\n", "", 0}));
    const std::vector<std::string> lines = lines_of(read_text(store.root() / "refresh-state"));
    ASSERT_EQ(lines.size(), 3u);
    const std::vector<std::string> renewed = fields_of(lines[1].starts_with(url) ? lines[1]
                                                                                 : lines[2]);
    ASSERT_EQ(renewed.size(), 6u);
    EXPECT_NE(renewed[1], record[1]);
    EXPECT_EQ(renewed[4], "2");
    EXPECT_EQ(renewed[5], sha256_hex(second));

    // A forged CRL behind the same validators is still refused: the state
    // makes a fetch cheaper, never a CRL trusted.
    www.put("a.crl", crl_of("A CA", 7, {3, now - 60}));
    EXPECT_EQ(seen(refresh(store, {"CN=A CA"})),
              (Seen{url + ": failed: no certificate of the CRL's issuer in the store "
                          "vouches for its signature\n",
                    "", 1}));
    EXPECT_EQ(store.slots(), (std::vector<std::string>{"1", "2"}));
}

// A 304 may name the validators anew: those that a request can carry back
// are kept, one that no state file may hold is not, so that the file
// stays one that the next run believes.
TEST(RefreshState, A304KeepsOnlyNewValidatorsThatCanBeSentBack)
{
    ts::HangGuard guard(std::chrono::minutes(2));
    OneCa one;
    auto &[www, store, url] = one;
    www.put("a.crl", crl_of("A CA", 0));
    EXPECT_EQ(seen(refresh(store)), (Seen{url + ": stored in slot 0\n", "", 0}));
    const std::string etag = only_record(store).at(1);
    const struct {
        const char *sent;
        std::string kept;
    } cases[] = {
        {"\"a b\"", etag},  // a blank, which no ETag has (RFC 9110, 8.8.3)
        {"\"renamed\"", "\"renamed\""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sent);
        std::ofstream(www.dir() / ".etag-304") << c.sent;
        EXPECT_EQ(seen(refresh(store)), (Seen{url + ": up to date\n", "", 0}));
        const std::vector<std::string> record = only_record(store);
        ASSERT_EQ(record.size(), 6u);
        EXPECT_EQ(record[1], c.kept);
        www.take_requests();
        // The next run believes the file and asks with what it kept.
        refresh(store);
        EXPECT_EQ(www.take_requests(),
                  std::vector<std::string>{"/a.crl\t" + c.kept + "\t" + record[2]});
    }
}

// -a -i URL keeps what the server said too: the refresh of the URL that it
// noted in the list asks with it.  A file URL has nothing to say.
TEST(RefreshState, AnAddFromAUrlKeepsWhatTheServerSaid)
{
    ts::HangGuard guard(std::chrono::minutes(1));
    ts::LoopbackServer www;
    ts::TempStore store;
    store.put_cert("a.pem", ca_cert("A CA", 0, {}));
    const ts::Bytes crl = crl_of("A CA", 0);
    www.put("a.crl", crl);
    const std::string url = www.url("a.crl");
    EXPECT_EQ(seen(ts::run(store, {"-a", "-i", file_url(www.dir() / "a.crl")}, "", no_proxy)),
              (Seen{"", "", 0}));
    EXPECT_FALSE(fs::exists(store.root() / "refresh-state"));
    ASSERT_EQ(ts::run(store, {"-r", "0"}).status, 0);
    EXPECT_EQ(seen(ts::run(store, {"-a", "-i", url}, "", no_proxy)), (Seen{"", "", 0}));
    const std::vector<std::string> record = only_record(store);
    ASSERT_EQ(record.size(), 6u);
    EXPECT_EQ(record[0], url);
    EXPECT_EQ(record[4], "0");
    EXPECT_EQ(record[5], sha256_hex(crl));
    www.take_requests();
    fs::remove(store.root() / "refresh-urls");
    std::ofstream(store.root() / "refresh-urls") << url << "\n";
    EXPECT_EQ(seen(refresh(store)), (Seen{url + ": up to date\n", "", 0}));
    EXPECT_EQ(www.take_requests(),
              std::vector<std::string>{"/a.crl\t" + record[1] + "\t" + record[2]});
}

// A state file that cannot be believed is passed over with a warning and
// replaced: the refresh asks as without it and succeeds.
TEST(RefreshState, AStateFileNotToBeBelievedIsPassedOverAndReplaced)
{
    ts::HangGuard guard(std::chrono::minutes(3));
    OneCa one;
    // Named, not bound: the lambdas below take them.
    ts::LoopbackServer &www = one.www;
    const ts::TempStore &store = one.store;
    const std::string &url = one.url;
    const ts::Bytes crl = crl_of("A CA", 0);
    www.put("a.crl", crl);
    ASSERT_EQ(refresh(store).status, 0);
    const fs::path state = store.root() / "refresh-state";
    const std::string good = read_text(state);
    www.take_requests();
    const std::string since = "/a.crl\t-\t";  // the stored CRL's time alone
    struct Case {
        const char *what;
        std::function<void(const fs::path &)> make;
        std::string reason;
        bool replaced = true;
    } cases[] = {
        {"a link to a good one",
         [&](const fs::path &p) {
             std::ofstream(store.root() / "elsewhere") << good;
             fs::create_symlink(store.root() / "elsewhere", p);
         },
         "Too many levels of symbolic links"},
        {"a FIFO", [](const fs::path &p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); },
         "not a regular file"},
        {"huge",
         [&](const fs::path &p) {
             std::ofstream(p) << good;
             fs::resize_file(p, (std::uintmax_t{16} << 20) + 1);
         },
         "File too large"},
        {"binary", [](const fs::path &p) { std::ofstream(p) << std::string("\x7f" "ELF\0\1\2", 7); },
         "not a refresh state file of revstore"},
        {"a record that does not parse",
         [&](const fs::path &p) { std::ofstream(p) << good << url << "\tx\ty\n"; },
         "not a refresh state file of revstore"},
        {"a header line injected",
         [&](const fs::path &p) {
             std::string bad = good;
             bad.insert(bad.find('\t') + 1, "\"x\"\r\nX-Injected: 1\r\n");
             std::ofstream(p) << bad;
         },
         "not a refresh state file of revstore"},
        {"another user's",
         [&](const fs::path &p) {
             std::ofstream(p) << good;
             ASSERT_EQ(chown(p.c_str(), 65534, 65534), 0);
         },
         "owned by another user"},
        {"writable by others",
         [&](const fs::path &p) {
             std::ofstream(p) << good;
             fs::permissions(p, fs::perms(0666));
         },
         "writable by others"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(state);
        c.make(state);
        ts::Result r = refresh(store);
        EXPECT_EQ(seen(r), (Seen{url + ": up to date\n",
                                 "revstore: " + state.string() + ": not believed: " +
                                     c.reason + "\n",
                                 0}));
        const std::vector<std::string> asked = www.take_requests();
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_TRUE(asked[0].starts_with(since) && !asked[0].ends_with("\t-")) << asked[0];
        // Replaced by a regular file of the run, which the next run
        // believes.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(state)));
        EXPECT_EQ(seen(refresh(store)), (Seen{url + ": up to date\n", "", 0}));
        EXPECT_EQ(www.take_requests(),
                  std::vector<std::string>{"/a.crl\t" + only_record(store)[1] + "\t" +
                                           only_record(store)[2]});
    }
    EXPECT_EQ(read_text(store.root() / "elsewhere"), good);

    // A directory under the name cannot be replaced: a warning more, and
    // still the refresh succeeds.
    fs::remove(state);
    fs::create_directory(state);
    EXPECT_EQ(seen(refresh(store)),
              (Seen{url + ": up to date\n",
                    "revstore: " + state.string() + ": not believed: not a regular file\n"
                    "revstore: cannot write " + state.string() + ": Is a directory\n",
                    0}));
    EXPECT_EQ(store.slots(), std::vector<std::string>{"0"});
}

} // namespace
