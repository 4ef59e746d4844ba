// Refreshing the store from its certificates' distribution points, and
// adding from a URL, against a web server on the loopback address and
// file:// URLs.  Nothing here reaches beyond 127.0.0.1.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <functional>
#include <fstream>
#include <iterator>
#include <optional>
#include <filesystem>
#include <regex>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "tests/cli/json_fields.h"
#include "tests/cli/refresh_material.h"
#include "tests/support/hang_guard.h"
#include "tests/support/http_server.h"
#include "tests/support/material.h"
#include "tests/support/run.h"

namespace {

namespace fs = std::filesystem;
using namespace refresh_material;

TEST(Refresh, StoresThenFindsItUpToDateThenTakesTheNewerOne)
{
    ts::HangGuard guard(std::chrono::minutes(2));
    OneCa one;
    auto &[www, store, url] = one;
    const ts::Bytes first = crl_of("A CA", 0);
    www.put("a.crl", first);

    ts::Result r = refresh(store);
    EXPECT_EQ(seen(r), (Seen{url + ": stored in slot 0\n", "", 0}));
    EXPECT_EQ(store.read_crl("0"), first);

    // The server's copy is newer than the stored this-update: it answers
    // in full and the equal CRL stores nothing.  Made older, it answers
    // "not modified".
    for (bool older_on_server : {false, true}) {
        SCOPED_TRACE(older_on_server ? "304" : "200");
        if (older_on_server)
            fs::last_write_time(www.dir() / "a.crl",
                                fs::file_time_type::clock::now() - std::chrono::hours(5));
        r = refresh(store);
        EXPECT_EQ(seen(r), (Seen{url + ": up to date\n", "", 0}));
        EXPECT_EQ(store.slots(), std::vector<std::string>{"0"});
    }

    Issue next;
    next.number = 2;
    next.this_update = now - 3600;
    const ts::Bytes second = crl_of("A CA", 0, next);
    www.put("a.crl", second);
    r = refresh(store);
    EXPECT_EQ(seen(r), (Seen{url + ": stored in slot 1\n", "", 0}));
    // The superseded CRL went in the same step.
    EXPECT_EQ(store.slots(), std::vector<std::string>{"1"});
    EXPECT_EQ(store.read_crl("1"), second);

    // An older CRL on the server says so, and stores nothing.
    www.put("a.crl", first);
    r = refresh(store);
    EXPECT_EQ(seen(r), (Seen{url + ": older than the stored CRL\n", "", 0}));
    EXPECT_EQ(store.slots(), std::vector<std::string>{"1"});
}

// The stored CRL's this-update bounds the time of a newer CRL's file only
// where it lies in the past; one issued ahead asks without a condition.
// Not yet valid, it supersedes nothing and is superseded by nothing.
TEST(Refresh, AThisUpdateAheadAsksUnconditionally)
{
    ts::HangGuard guard(std::chrono::minutes(1));
    OneCa one;
    auto &[www, store, url] = one;
    store.put_crl("0", crl_of("A CA", 0, {1, now + 3600}));
    const ts::Bytes newer = crl_of("A CA", 0, {2, now - 60});
    www.put("a.crl", newer);
    ts::Result r = refresh(store);
    EXPECT_EQ(seen(r), (Seen{url + ": stored in slot 1\n", "", 0}));
    EXPECT_EQ(store.slots(), (std::vector<std::string>{"0", "1"}));
}

TEST(Refresh, SeveralCasOverHttpAndFileUrlsEachUrlOnce)
{
    ts::HangGuard guard(std::chrono::minutes(2));
    ts::LoopbackServer www;
    ts::TempStore store;
    const std::string a = www.url("a.crl"), b = file_url(www.dir() / "b.crl");
    store.put_cert("a.pem", ca_cert("A CA", 0, {a}));
    // Two certificates of B name the same URL: it is fetched once.
    store.put_cert("b.pem", ca_cert("B CA", 1, {b}));
    store.put_cert("b2.pem", ca_cert("B CA", 1, {b}));
    store.put_cert("c.pem", ca_cert("C CA", 2, {}));
    www.put("a.crl", crl_of("A CA", 0));
    www.put("b.crl", crl_of("B CA", 1));

    ts::Result r = refresh(store);
    std::vector<std::string> lines = sorted_lines(r.out);
    ASSERT_EQ(lines.size(), 2u) << r.out;
    // Which one finishes first decides the slots.
    bool a_first = r.out.starts_with(a);
    EXPECT_EQ(lines, sorted_lines(a + ": stored in slot " + (a_first ? "0" : "1") +
                                  "\n" + b + ": stored in slot " +
                                  (a_first ? "1" : "0") + "\n"));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);

    // The patterns choose the certificates, whose URLs alone are fetched.
    r = refresh(store, {"CN=B CA"});
    EXPECT_EQ(r.out, b + ": up to date\n");
    EXPECT_EQ(r.status, 0);

    r = refresh(store, {"--json", "CN=B CA"});
    const size_t seconds = r.out.find("\"seconds\":") + 10;
    const size_t issuer = r.out.find(",\"issuer\":");
    ASSERT_LT(seconds, issuer) << r.out;
    EXPECT_EQ(r.out.substr(0, seconds) + r.out.substr(issuer),
              "{\"url\":\"" + b +
                  "\",\"result\":\"up-to-date\",\"slot\":null,"
                  "\"reason\":null,\"reason_code\":null,\"http_status\":null,\"seconds\":,"
                  "\"issuer\":\"O=Example Org, CN=B CA\",\"crl_number\":\"1\","
                  "\"this_update\":\"" + iso(now - 7200) + "\",\"next_update\":\"" +
                  iso(now + 7 * 86400) + "\"}\n");
    EXPECT_EQ(r.status, 0);
}

// Each fault fails its URL alone: the good URL beside it is stored.
TEST(Refresh, EachFaultFailsItsUrlAloneAndNothingOfItIsStored)
{
    ts::HangGuard guard(std::chrono::minutes(4));
    ts::LoopbackServer www;
    const ts::Bytes genuine = crl_of("Bad CA", 3);
    Issue newer;
    newer.number = 9;
    newer.this_update = now - 60;
    const ts::Bytes forged = crl_of("Bad CA", 4, newer);
    ts::Bytes truncated = crl_of("Bad CA", 3, newer);
    truncated.resize(truncated.size() / 2);
    ts::CertSpec leaf;
    leaf.subject = {{"CN", "Not a CRL"}};
    www.put("forged.crl", forged);
    www.put("truncated.crl", truncated);
    www.put("cert.crl", ts::make_cert_der(leaf));
    www.put("stranger.crl", crl_of("Stranger CA", 5));
    www.put("bad.crl", crl_of("Bad CA", 3, newer));
    const std::string neither =
        "Input is neither PEM-encoded nor BER-encoded; unable to continue.";
    const std::string dead = "http://127.0.0.1:" + std::to_string(ts::dead_port()) + "/a.crl";
    ASSERT_EQ(mkfifo((www.dir() / "fifo").c_str(), 0600), 0);
    struct Case {
        const char *what;
        std::string url;
        std::string reason;
        const char *code;  // of the JSON answer
        std::vector<std::string> args;
    } cases[] = {
        {"dead port", dead, "Couldn't connect to server", "connect", {}},
        {"404", www.url("missing.crl"), "HTTP status 404", "http-status", {}},
        {"500", www.url("status/500"), "HTTP status 500", "http-status", {}},
        {"oversized", www.url("huge"), "more than 1024 MiB", "too-large", {}},
        {"certificate", www.url("cert.crl"), neither, "not-crl", {}},
        {"truncated", www.url("truncated.crl"), neither, "not-crl", {}},
        {"forged", www.url("forged.crl"),
         "no certificate of the CRL's issuer in the store vouches for its signature",
         "signature-refuted", {}},
        {"unknown issuer", www.url("stranger.crl"),
         "no certificate of the CRL's issuer is in the store", "issuer-unknown", {}},
        {"redirect to file", www.url("redirect/" + file_url(www.dir() / "bad.crl")),
         "Unsupported protocol", "unsupported-scheme", {}},
        {"slow", www.url("slow/bad.crl"), "Timeout was reached", "timeout", {"--timeout=1"}},
        {"a device", "file:///dev/zero", "not a regular file", "not-regular-file", {}},
        {"a FIFO by way of a path that is not there",
         file_url(www.dir() / "no" / "such") + "/../../fifo", "not a regular file",
         "not-regular-file", {}},
        {"a host that is not local", "file://127.0.0.1/dev/zero",
         "a file URL may name no host but localhost", "file-url-host", {}},
        {"a header of a megabyte", www.url("bighead"), "the response header is too large",
         "header-too-large", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ts::TempStore store;
        const std::string good = www.url("good.crl");
        store.put_cert("good.pem", ca_cert("Good CA", 2, {good}));
        store.put_cert("bad.pem", ca_cert("Bad CA", 3, {c.url}));
        store.put_crl("0", genuine);
        www.put("good.crl", crl_of("Good CA", 2));
        // Every fault a failure, as when no tolerance spared the CRL stored
        // from a URL that could not be fetched.
        std::vector<std::string> args = {"--refresh", "--tolerance=0"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ts::Result r = ts::run(store, args, "", no_proxy);
        EXPECT_EQ(sorted_lines(r.out),
                  sorted_lines(good + ": stored in slot 1\n" + c.url +
                               ": failed: " + c.reason + "\n"));
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(store.slots(), (std::vector<std::string>{"0", "1"}));
        EXPECT_EQ(store.read_crl("0"), genuine);

        // Its code, for scripts, in every language; the good URL has none.
        args.push_back("--json");
        for (const char *language : {"C", "de_DE.UTF-8"}) {
            r = ts::run(store, args, "", {{"no_proxy", "*"}, {"LC_ALL", language}});
            ASSERT_EQ(lines_of(r.out).size(), 2u) << r.out;
            for (const std::string &line : lines_of(r.out)) {
                const rapidjson::Document d = cli_test::parse(line);
                const bool bad = cli_test::field(d, "url") == c.url;
                EXPECT_EQ(cli_test::field(d, "reason_code"), bad ? c.code : "null") << language;
                if (std::string(language) == "C") {
                    EXPECT_EQ(cli_test::field(d, "reason"), bad ? c.reason : "null");
                }
            }
        }
    }
}

// --timeout bounds connecting and every stretch without a byte: a CRL on
// a slow but steady link arrives though it takes longer, one that stops
// coming fails.
TEST(Refresh, ASlowButSteadyCrlArrivesAndAStalledOneFails)
{
    ts::HangGuard guard(std::chrono::minutes(2));
    const struct {
        const char *path;
        std::string outcome;
        std::string err;
        int status;
    } cases[] = {
        {"trickle/500/a.crl", "stored in slot 0", "", 0},
        {"stall/a.crl", "failed: Timeout was reached",
         "revstore: " + text_of("A CA") + ": no CRL stored\n", 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        ts::LoopbackServer www;
        ts::TempStore store;
        const std::string url = www.url(c.path);
        store.put_cert("a.pem", ca_cert("A CA", 0, {url}));
        www.put("a.crl", crl_of("A CA", 0));
        ts::Result r = ts::run(store, {"--refresh", "--timeout=2"}, "", no_proxy);
        EXPECT_EQ(seen(r), (Seen{url + ": " + c.outcome + "\n", c.err, c.status}));
    }
}

// Only what could be stored is fetched: a URL that only CRLs of an issuer
// without a certificate in the store name is passed over, and of one
// extension at most ten URLs are taken; -d names the others.
TEST(Refresh, FetchesOnlyWhatCanBeStoredAndTenUrlsAnExtension)
{
    ts::HangGuard guard(std::chrono::minutes(2));
    ts::LoopbackServer www;
    ts::TempStore store;
    std::vector<std::string> urls;
    for (int i = 0; i < 12; i++)
        urls.push_back(www.url("a" + std::to_string(i) + ".crl"));
    store.put_cert("a.pem", ca_cert("A CA", 0, urls));
    for (int i = 0; i < 12; i++)
        www.put("a" + std::to_string(i) + ".crl", crl_of("A CA", 0));
    const std::string stranger = www.url("stranger.crl"), shared = www.url("shared.crl");
    // A stranger's CRL, stored by -a, names two URLs; the URL list names
    // the second too.
    Issue issue;
    issue.idp = {stranger, shared};
    store.put_crl("0", crl_of("Stranger CA", 5, issue));
    std::ofstream(store.root() / "refresh-urls") << shared << "\n";
    ts::Result r = ts::run(store, {"--refresh", "--timeout=10", "-d"}, "", no_proxy);
    std::vector<std::string> passed_over;
    for (const std::string &line : lines_of(r.err))
        if (line.ends_with("passed over"))
            passed_over.push_back(line);
    EXPECT_EQ(passed_over,
              (std::vector<std::string>{
                  urls[10] + ": more than 10 URLs in one extension; passed over",
                  urls[11] + ": more than 10 URLs in one extension; passed over",
                  stranger + ": named only by CRLs whose issuer has no certificate in the "
                             "store; passed over"}));
    std::vector<std::string> fetched;
    for (const std::string &line : www.take_requests())
        fetched.push_back(line.substr(0, line.find('\t')));
    std::sort(fetched.begin(), fetched.end());
    std::vector<std::string> expected = {"/shared.crl"};
    for (int i = 0; i < 10; i++)
        expected.push_back("/a" + std::to_string(i) + ".crl");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(fetched, expected);
    // The shared URL answers 404: a warning within the tolerance.
    EXPECT_EQ(r.status, 0);
}

// Complete and delta CRLs never compete, and a refuted CRL in the store
// (copied in behind the tool's back) keeps no genuine one out.
TEST(Refresh, KindsApartAndRefutedStoredCrlsCountForNothing)
{
    ts::HangGuard guard(std::chrono::minutes(1));
    ts::LoopbackServer www;
    ts::TempStore store;
    const std::string full = www.url("full.crl"), delta = www.url("delta.crl");
    store.put_cert("a.pem", ca_cert("A CA", 0, {full}, {delta}));
    Issue forged_issue;
    forged_issue.number = 50;
    store.put_crl("0", crl_of("A CA", 0));
    store.put_crl("1", crl_of("A CA", 6, forged_issue));
    Issue delta_issue;
    // Above the new complete CRL's number, which would take it in.
    delta_issue.number = 6;
    delta_issue.delta = true;
    const ts::Bytes genuine = crl_of("A CA", 0, {5, now - 3600}), delta_crl = crl_of("A CA", 0, delta_issue);
    www.put("full.crl", genuine);
    www.put("delta.crl", delta_crl);
    ts::Result r = refresh(store);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    // Which one finishes first decides the slots: each line names its own.
    std::map<std::string, std::string> slot_of;
    for (const std::string &line : lines_of(r.out)) {
        size_t at = line.find(": stored in slot ");
        ASSERT_NE(at, std::string::npos) << line;
        slot_of[line.substr(0, at)] = line.substr(at + 17);
    }
    ASSERT_EQ(slot_of.size(), 2u) << r.out;
    EXPECT_EQ(store.read_crl(slot_of[full]), genuine);
    EXPECT_EQ(store.read_crl(slot_of[delta]), delta_crl);
    // The old complete CRL went; the forged one stays, for -r VERIFIED=no.
    std::vector<std::string> expected = {"1", slot_of[full], slot_of[delta]};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(store.slots(), expected);
}

// A CA that publishes its CRLs in shards: each shard's URL is named by the
// certificates it covers and by the shard's issuing distribution point.
// Every shard is stored, and a reissued shard replaces only its own.
TEST(Refresh, EveryShardIsStoredAndAReissuedOneReplacesOnlyItsOwn)
{
    ts::HangGuard guard(std::chrono::minutes(2));
    ts::LoopbackServer www;
    ts::TempStore store;
    const auto key = ts::key(ts::KeyType::ec, 0);
    ts::CertSpec ca;
    ca.subject = name_of("A CA");
    ca.key = key;
    ca.subject_key_id = ts::key_id(key);
    store.put_cert("ca.pem", ts::to_pem(ts::make_cert_der(ca), "CERTIFICATE"));
    auto shard = [&](int n, int number) {
        ts::CrlSpec spec;
        spec.issuer = name_of("A CA");
        spec.signer = key;
        spec.authority_key_id = ts::key_id(key);
        spec.crl_number_hex = std::to_string(number);
        spec.this_update = now - 7200 + number;
        spec.idp = ts::IdpSpec{{www.url("shard" + std::to_string(n) + ".crl")}};
        return ts::make_crl_der(spec);
    };
    std::vector<std::string> urls;
    for (int n = 0; n < 8; n++) {
        urls.push_back(www.url("shard" + std::to_string(n) + ".crl"));
        www.put("shard" + std::to_string(n) + ".crl", shard(n, 1));
        ts::CertSpec leaf;
        leaf.subject = {{"CN", "Leaf " + std::to_string(n)}};
        leaf.issuer = name_of("A CA");
        leaf.signer = key;
        leaf.key = ts::key(ts::KeyType::ec, 3);
        leaf.authority_key_id = ts::key_id(key);
        leaf.serial_hex = "1" + std::to_string(n);
        leaf.ca = false;
        leaf.crl_urls = {urls.back()};
        store.put_cert("leaf" + std::to_string(n) + ".pem",
                       ts::to_pem(ts::make_cert_der(leaf), "CERTIFICATE"));
    }
    ts::Result r = refresh(store);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    std::map<std::string, std::string> slot_of;
    for (const std::string &line : lines_of(r.out)) {
        size_t at = line.find(": stored in slot ");
        ASSERT_NE(at, std::string::npos) << line;
        slot_of[line.substr(0, at)] = line.substr(at + 17);
    }
    EXPECT_EQ(slot_of.size(), 8u);
    EXPECT_EQ(store.slots().size(), 8u);

    r = refresh(store);
    std::string all_up_to_date;
    for (const std::string &url : urls)
        all_up_to_date += url + ": up to date\n";
    EXPECT_EQ(sorted_lines(r.out), sorted_lines(all_up_to_date));

    www.put("shard3.crl", shard(3, 2));
    r = refresh(store);
    std::string one_stored;
    for (const std::string &url : urls)
        one_stored += url + (url == urls[3] ? ": stored in slot 8\n" : ": up to date\n");
    EXPECT_EQ(sorted_lines(r.out), sorted_lines(one_stored));
    EXPECT_EQ(r.status, 0);
    std::vector<std::string> expected;
    for (const auto &[url, slot] : slot_of)
        if (url != urls[3])
            expected.push_back(slot);
    expected.push_back("8");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(store.slots(), expected);
    // Each leaf is covered by its own shard.
    r = ts::run(store, {"-l", "CN=Leaf 3"});
    EXPECT_EQ(r.out, "8 ) CRL: O=Example Org, CN=A CA\n");
    r = ts::run(store, {"-l", "CN=Leaf 5"});
    EXPECT_EQ(r.out, slot_of[urls[5]] + (slot_of[urls[5]].size() < 2 ? " " : "") +
                         ") CRL: O=Example Org, CN=A CA\n");
}

// A URL's user and password go to the server, never into what is printed.
TEST(Refresh, UrlsArePrintedWithoutTheirCredentials)
{
    ts::HangGuard guard(std::chrono::minutes(1));
    ts::LoopbackServer www;
    ts::TempStore store;
    const std::string path = std::to_string(www.port()) + "/a.crl";
    store.put_cert("a.pem", ca_cert("A CA", 0, {"http://alice:s3cret@127.0.0.1:" + path,
                                                 "http://bob@localhost:" + path}));
    www.put("a.crl", crl_of("A CA", 0));
    ts::Result r = refresh(store, {"--json"});
    EXPECT_EQ(r.out.find("s3cret"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("alice"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"url\":\"http://***:***@127.0.0.1:" + path + "\""), std::string::npos)
        << r.out;
    r = refresh(store, {"-d"});
    EXPECT_EQ(sorted_lines(r.out),
              sorted_lines("http://***:***@127.0.0.1:" + path + ": up to date\n" +
                           "http://***@localhost:" + path + ": up to date\n"));
    EXPECT_EQ(r.err.find("s3cret"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("bob"), std::string::npos) << r.err;
}

TEST(Refresh, TwoRunsAtOnceStoreOneCrlPerIssuer)
{
    ts::HangGuard guard(std::chrono::minutes(3));
    ts::LoopbackServer www;
    ts::TempStore store;
    const int cas = 12;
    for (int i = 0; i < cas; i++) {
        std::string cn = "CA " + std::to_string(i);
        store.put_cert(std::to_string(i) + ".pem",
                       ca_cert(cn, i % 4, {www.url(std::to_string(i) + ".crl")}));
        www.put(std::to_string(i) + ".crl", crl_of(cn, i % 4));
    }
    ts::Result results[2];
    std::thread one([&] { results[0] = refresh(store); });
    std::thread two([&] { results[1] = refresh(store); });
    one.join();
    two.join();
    int stored = 0;
    for (const ts::Result &r : results) {
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        std::vector<std::string> lines = lines_of(r.out);
        EXPECT_EQ(lines.size(), static_cast<size_t>(cas));
        for (const std::string &line : lines) {
            bool is_stored = line.find(": stored in slot ") != std::string::npos;
            EXPECT_TRUE(is_stored || line.ends_with(": up to date")) << line;
            stored += is_stored;
        }
    }
    EXPECT_EQ(stored, cas);
    EXPECT_EQ(store.slots().size(), static_cast<size_t>(cas));
    ts::Result listed = ts::run(store, {"-l"});
    std::vector<std::string> names;
    for (const std::string &line : lines_of(listed.out))
        names.push_back(line.substr(line.find("CRL: ") + 5));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(std::unique(names.begin(), names.end()), names.end());
}

TEST(Refresh, NamesTheCrlsThatNeedAPersonOnStandardError)
{
    ts::HangGuard guard(std::chrono::minutes(2));
    ts::LoopbackServer www;
    ts::TempStore store;
    const std::string due_url = www.url("due.crl"), gone_url = www.url("gone.crl"),
                      lost_url = www.url("lost.crl");
    store.put_cert("due.pem", ca_cert("Due CA", 0, {due_url}));
    store.put_cert("gone.pem", ca_cert("Gone CA", 1, {gone_url}));
    // Without any CRL: its certificates are covered by none.
    store.put_cert("lost.pem", ca_cert("Lost CA", 2, {lost_url}));
    Issue due, expired;
    due.next_update = ((now + 7200) / 60) * 60;
    expired.this_update = now - 5 * 86400;
    expired.next_update = ((now - 86400) / 60) * 60;
    www.put("due.crl", crl_of("Due CA", 0, due));
    store.put_crl("0", crl_of("Gone CA", 1, expired));
    ts::Result r = refresh(store);
    EXPECT_EQ(sorted_lines(r.out),
              sorted_lines(due_url + ": stored in slot 1\n" + gone_url +
                           ": failed: HTTP status 404\n" + lost_url +
                           ": failed: HTTP status 404\n"));
    EXPECT_EQ(sorted_lines(r.err),
              sorted_lines("revstore: " + text_of("Due CA") + " (slot 1) is due at " +
                           iso(due.next_update) + "\nrevstore: " + text_of("Gone CA") +
                           " (slot 0) expired at " + iso(expired.next_update) +
                           "\nrevstore: " + text_of("Lost CA") + ": no CRL stored\n"));
    EXPECT_EQ(r.status, 1);
}

TEST(Refresh, NothingToDo)
{
    ts::TempStore empty;
    ts::TempStore plain;
    plain.put_cert("a.pem", ca_cert("A CA", 0, {}));
    // Only schemes that are fetched count.
    plain.put_cert("b.pem", ca_cert("B CA", 1, {"ftp://127.0.0.1/b.crl"}));
    for (const ts::TempStore *store : {&empty, &plain}) {
        ts::Result r = refresh(*store);
        EXPECT_EQ(seen(r), (Seen{"", "", 0}));
    }
    ts::Result r = refresh(plain, {"-d"});
    EXPECT_EQ(r.err, "ftp://127.0.0.1/b.crl: not a URL that can be fetched; passed over\n"
                     "No selected certificate names a CRL distribution point; nothing to refresh.\n");
    EXPECT_EQ(r.status, 0);
    // Patterns that select no certificate fail, as they do for -l, and are
    // named as given; slot patterns select none.
    struct Case {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"CN=Nobody"}, "\"CN=Nobody\""},
        {{"-d", "0"}, "\"0\""},
        {{"!CN=A CA", "CN=B\x1b[2J"}, "\"!CN=A CA\" \"CN=B\\1B[2J\""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args.back());
        const bool debug = c.args.front() == "-d";
        r = refresh(plain, c.args);
        EXPECT_EQ(seen(r), (Seen{"",
                                 std::string(debug ? "Not certificate match.\n" : "") +
                                     "revstore: --refresh: the patterns select no certificate: " +
                                     c.err + "\n",
                                 1}));
    }
}

TEST(AddFromUrl, TakesHttpAndFileUrlsAsAFile)
{
    ts::HangGuard guard(std::chrono::minutes(2));
    ts::LoopbackServer www;
    const ts::Bytes der = crl_of("A CA", 0);
    www.put("a.crl", der);
    www.put("a.pem", ts::to_pem(der, "X509 CRL"));
    www.put("cert.der", ts::make_cert_der(ts::CertSpec{}));
    const std::string neither =
        "Input is neither PEM-encoded nor BER-encoded; unable to continue.\n";
    struct Case {
        std::string url;
        std::string err;
        int status;
    } cases[] = {
        {www.url("a.crl"), "", 0},
        {www.url("a.pem"), "", 0},
        {"FILE://" + (www.dir() / "a.crl").string(), "", 0},
        {file_url(www.dir() / "a.pem"), "", 0},
        {www.url("cert.der"), neither, 1},
        {www.url("missing.crl"), "revstore: " + www.url("missing.crl") + ": HTTP status 404\n", 1},
        {www.url("huge"), "revstore: " + www.url("huge") + ": more than 1024 MiB\n", 1},
        {file_url(www.dir() / "none.crl"),
         "revstore: " + file_url(www.dir() / "none.crl") +
             ": Couldn't read a file:// file\n", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url);
        ts::TempStore store;
        ts::Result r = ts::run(store, {"-a", "--timeout=10", "-i", c.url}, "", no_proxy);
        EXPECT_EQ(seen(r), (Seen{"", c.err, c.status}));
        if (c.status == 0)
            EXPECT_EQ(store.read_crl("0"), der);
        else
            EXPECT_TRUE(store.slots().empty());
    }
}

TEST(AddFromUrl, DebugShowsTheHttpStatusAndTimes)
{
    ts::HangGuard guard(std::chrono::minutes(1));
    ts::LoopbackServer www;
    www.put("a.crl", crl_of("A CA", 0));
    ts::TempStore store;
    ts::Result r = ts::run(store, {"-a", "-d", "-i", www.url("a.crl")}, "", no_proxy);
    std::vector<std::string> lines = lines_of(r.err);
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines[0].starts_with(www.url("a.crl") + ": HTTP status 200; connected after "))
        << lines[0];
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()),
              (std::vector<std::string>{"This is a CRL.", "BER format detected."}));
    EXPECT_EQ(r.status, 0);
}

// A CA certificate issued by another CA.
ts::Bytes issued_ca(const std::string &cn, int key, const std::string &issuer_cn,
                    int issuer_key, const std::vector<std::string> &urls)
{
    ts::CertSpec spec;
    spec.subject = name_of(cn);
    spec.issuer = name_of(issuer_cn);
    spec.key = ts::key(ts::KeyType::ec, key);
    spec.signer = ts::key(ts::KeyType::ec, issuer_key);
    spec.serial_hex = "0" + std::to_string(key + 2);
    spec.crl_urls = urls;
    return ts::to_pem(ts::make_cert_der(spec), "CERTIFICATE");
}

// Each URL's line, by URL, with the slot left out: which finishes first
// decides the slots.
std::map<std::string, std::string> results_of(const std::string &out)
{
    std::map<std::string, std::string> results;
    for (const std::string &line : lines_of(out)) {
        const size_t at = line.find(": ");
        std::string result = line.substr(at + 2);
        if (result.starts_with("stored in slot "))
            result = "stored";
        EXPECT_TRUE(results.emplace(line.substr(0, at), result).second) << "twice: " << line;
    }
    return results;
}

std::string url_list(const ts::TempStore &store)
{
    std::ifstream in(store.root() / "refresh-urls", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_url_list(const ts::TempStore &store, const std::string &text)
{
    std::ofstream(store.root() / "refresh-urls", std::ios::binary) << text;
}

// The usual store of a TLS server: the root and the issuing CA, no
// leaves.  The issuing CA's certificate names the root's CRL; no
// certificate names the issuing CA's own, whose URL only its stored CRL
// (issuing distribution point, freshest CRL) or the store's URL list tell.
TEST(Refresh, RootAndIssuingCaEachSourceOfTheIssuingCasUrl)
{
    ts::HangGuard guard(std::chrono::minutes(2));
    struct Case {
        const char *what;
        std::optional<Issue> stored;  // the issuing CA's CRL in the store
        std::string added;            // a file of the server that -a -i adds first
        std::string listed;           // the URL list written by hand
        std::string served;           // the issuing CA's file on the server
        Issue issue;
    };
    ts::LoopbackServer www;
    const std::string root_url = www.url("root.crl"), issuing_url = www.url("issuing.crl"),
                      delta_url = www.url("delta.crl");
    const Case cases[] = {
        {"issuing distribution point", Issue{.idp = {issuing_url}}, "", "", "issuing.crl",
         Issue{.number = 2, .this_update = now - 3600, .idp = {issuing_url}}},
        {"freshest CRL", Issue{.freshest = {delta_url}}, "", "", "delta.crl",
         Issue{.number = 2, .this_update = now - 3600, .delta = true}},
        {"the URL list that -a -i keeps", std::nullopt, "issuing.crl", "", "issuing.crl",
         Issue{.number = 2, .this_update = now - 3600}},
        {"the URL list written by hand", std::nullopt, "", "# the issuing CA\n" + issuing_url + "\n",
         "issuing.crl", Issue{}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ts::TempStore store;
        store.put_cert("root.pem", ca_cert("Root CA", 0, {}));
        store.put_cert("issuing.pem", issued_ca("Issuing CA", 1, "Root CA", 0, {root_url}));
        www.put("root.crl", crl_of("Root CA", 0));
        if (c.stored)
            store.put_crl("0", crl_of("Issuing CA", 1, *c.stored));
        if (!c.added.empty()) {
            www.put(c.added, crl_of("Issuing CA", 1));
            ts::Result r = ts::run(store, {"-a", "-i", www.url(c.added)}, "", no_proxy);
            ASSERT_EQ(seen(r), (Seen{"", "", 0}));
            EXPECT_EQ(url_list(store), www.url(c.added) + "\n");
        }
        if (!c.listed.empty())
            write_url_list(store, c.listed);
        const ts::Bytes served = crl_of("Issuing CA", 1, c.issue);
        www.put(c.served, served);

        ts::Result r = refresh(store);
        EXPECT_EQ(results_of(r.out), (std::map<std::string, std::string>{
                                         {root_url, "stored"}, {www.url(c.served), "stored"}}));
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
        r = ts::run(store, {"-e", "-f", "ber", "CN=Issuing CA"});
        EXPECT_NE(r.out.find(served), std::string::npos);
        // Nothing newer: both are fetched again and are up to date.
        r = refresh(store);
        EXPECT_EQ(results_of(r.out), (std::map<std::string, std::string>{
                                         {root_url, "up to date"},
                                         {www.url(c.served), "up to date"}}));
        EXPECT_EQ(r.status, 0);
    }
}

// Comments, blanks and duplicates are passed over, and a URL that a
// certificate names too is fetched once; a line that is no URL is named
// with its number, fails the run, and keeps none of the others back.
TEST(Refresh, AUrlListEditedByHand)
{
    ts::HangGuard guard(std::chrono::minutes(2));
    ts::LoopbackServer www;
    ts::TempStore store;
    const std::string a = www.url("a.crl"), b = file_url(www.dir() / "b.crl"),
                      c = www.url("c.crl");
    store.put_cert("a.pem", ca_cert("A CA", 0, {}));
    store.put_cert("b.pem", ca_cert("B CA", 1, {}));
    store.put_cert("c.pem", ca_cert("C CA", 2, {c}));
    www.put("a.crl", crl_of("A CA", 0));
    www.put("b.crl", crl_of("B CA", 1));
    www.put("c.crl", crl_of("C CA", 2));
    write_url_list(store, "# CRLs that no certificate names\n"
                          "\n"
                          "  " + a + "\t\r\n" +
                          a + "\n"
                          "ftp://127.0.0.1/x.crl\n"
                          "\t# an indented comment\n" +
                          c + "\n"
                          "not a URL\n" +
                          b);
    const std::string list = (store.root() / "refresh-urls").string();
    ts::Result r = refresh(store);
    EXPECT_EQ(results_of(r.out), (std::map<std::string, std::string>{
                                     {a, "stored"}, {b, "stored"}, {c, "stored"}}));
    // Named by number, not echoed.
    EXPECT_EQ(r.err, "revstore: " + list + ":5: not a URL that can be fetched\n"
                     "revstore: " + list + ":8: not a URL that can be fetched\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(store.slots().size(), 3u);

    // A list that cannot be read fails the run too; the certificates'
    // URLs are still fetched.
    fs::remove(list);
    fs::create_directory(list);
    r = refresh(store);
    EXPECT_EQ(seen(r), (Seen{c + ": up to date\n",
                             "revstore: cannot read " + list + ": not a regular file\n", 1}));
}

// -a -i URL keeps the URL in the list once it has stored a CRL from it,
// once, after what the list holds; a failed add writes nothing.
TEST(Refresh, AddFromAUrlKeepsItInTheList)
{
    ts::HangGuard guard(std::chrono::minutes(1));
    ts::LoopbackServer www;
    ts::TempStore store;
    const fs::path list = store.root() / "refresh-urls";
    www.put("a.crl", crl_of("A CA", 0));
    www.put("b.crl", crl_of("B CA", 1));
    auto add = [&](const std::string &url) {
        return ts::run(store, {"-a", "-i", url}, "", no_proxy);
    };
    EXPECT_EQ(add(www.url("missing.crl")).status, 1);
    EXPECT_FALSE(fs::exists(list));

    const mode_t saved = umask(022);
    EXPECT_EQ(seen(add(www.url("a.crl"))), (Seen{"", "", 0}));
    umask(saved);
    EXPECT_EQ(url_list(store), www.url("a.crl") + "\n");
    EXPECT_EQ(fs::status(list).permissions(), fs::perms(0644));
    EXPECT_EQ(add(www.url("a.crl")).status, 0);
    EXPECT_EQ(url_list(store), www.url("a.crl") + "\n");

    // What the administrator wrote stays, a last line without its end too.
    write_url_list(store, "# mine\n" + www.url("a.crl") + "\n" + www.url("x.crl"));
    const std::string b = file_url(www.dir() / "b.crl");
    EXPECT_EQ(add(b).status, 0);
    EXPECT_EQ(url_list(store), "# mine\n" + www.url("a.crl") + "\n" + www.url("x.crl") + "\n" +
                                   b + "\n");
    EXPECT_EQ(store.slots().size(), 3u);

    // A link there is not written through: the CRL is stored, the URL is
    // not noted, and the run says so.
    const fs::path elsewhere = store.root() / "elsewhere";
    std::ofstream(elsewhere) << "precious\n";
    fs::remove(list);
    fs::create_symlink(elsewhere, list);
    ts::Result r = add(www.url("a.crl"));
    EXPECT_EQ(seen(r), (Seen{"", "revstore: cannot write " + list.string() +
                                     ": Too many levels of symbolic links\n", 1}));
    EXPECT_EQ(url_list(store), "precious\n");
    EXPECT_TRUE(fs::is_symlink(list));

    // A URL with a password makes a new list that only the owner reads.
    fs::remove(list);
    const std::string with_password =
        "http://user:secret@127.0.0.1:" + std::to_string(www.port()) + "/b.crl";
    EXPECT_EQ(add(with_password).status, 0);
    EXPECT_EQ(fs::status(list).permissions(), fs::perms(0600));
}

// After the run, standard error names the current complete CRL of every
// scope that is due within a day or expired, and every CA of the store
// that answers for a certificate or CRL there and is left without a CRL
// that counts; an expired CRL fails the run.
TEST(Refresh, NamesEveryIssuerLeftWithADueOrExpiredCrlOrNone)
{
    ts::HangGuard guard(std::chrono::minutes(2));
    ts::LoopbackServer www;
    const std::time_t due = ((now + 7200) / 60) * 60, expired = ((now - 86400) / 60) * 60;
    const Issue due_issue{.next_update = due};
    const Issue expired_issue{.this_update = now - 5 * 86400, .next_update = expired};
    struct Case {
        const char *what;
        std::function<void(const ts::TempStore &)> fill;
        std::vector<std::string> args;
        std::string out, err;
        int status;
    };
    const std::string a_url = www.url("a.crl");
    www.put("a.crl", crl_of("A CA", 0));
    const Case cases[] = {
        {"due",
         [&](const ts::TempStore &s) {
             s.put_cert("a.pem", ca_cert("A CA", 0, {}));
             s.put_crl("0", crl_of("A CA", 0, due_issue));
         },
         {}, "", "revstore: " + text_of("A CA") + " (slot 0) is due at " + iso(due) + "\n", 0},
        {"expired, of an issuer without a certificate in the store",
         [&](const ts::TempStore &s) { s.put_crl("3", crl_of("A CA", 0, expired_issue)); },
         {}, "", "revstore: " + text_of("A CA") + " (slot 3) expired at " + iso(expired) + "\n",
         1},
        {"expired, and a newer one fetched",
         [&](const ts::TempStore &s) {
             s.put_cert("a.pem", ca_cert("A CA", 0, {a_url}));
             s.put_crl("0", crl_of("A CA", 0, expired_issue));
         },
         {}, a_url + ": stored in slot 1\n", "", 0},
        {"a delta CRL that is due leaves the complete one current",
         [&](const ts::TempStore &s) {
             s.put_cert("a.pem", ca_cert("A CA", 0, {}));
             s.put_crl("0", crl_of("A CA", 0));
             s.put_crl("1", crl_of("A CA", 0,
                                   Issue{.number = 2, .next_update = due, .delta = true}));
         },
         {}, "", "", 0},
        {"a root without a CRL for the CA that it issued",
         [&](const ts::TempStore &s) {
             s.put_cert("root.pem", ca_cert("Root CA", 0, {}));
             s.put_cert("issuing.pem", issued_ca("Issuing CA", 1, "Root CA", 0, {}));
         },
         {}, "", "revstore: " + text_of("Root CA") + ": no CRL stored\n", 0},
        {"an issuing CA whose only CRL its certificate refutes",
         [&](const ts::TempStore &s) {
             s.put_cert("root.pem", ca_cert("Root CA", 0, {}));
             s.put_crl("0", crl_of("Root CA", 0));
             s.put_cert("issuing.pem", issued_ca("Issuing CA", 1, "Root CA", 0, {}));
             s.put_crl("1", crl_of("Issuing CA", 5));
         },
         {}, "", "revstore: " + text_of("Issuing CA") + ": no CRL stored\n", 0},
        {"with patterns, only the issuers looked at",
         [&](const ts::TempStore &s) {
             s.put_cert("a.pem", ca_cert("A CA", 0, {}));
             s.put_crl("0", crl_of("A CA", 0, due_issue));
             s.put_cert("b.pem", ca_cert("B CA", 1, {}));
             s.put_crl("1", crl_of("B CA", 1, expired_issue));
         },
         {"CN=A CA"}, "", "revstore: " + text_of("A CA") + " (slot 0) is due at " + iso(due) + "\n",
         0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ts::TempStore store;
        c.fill(store);
        ts::Result r = refresh(store, c.args);
        EXPECT_EQ(seen(r), (Seen{c.out, c.err, c.status}));
    }
}


// A URL that could not be fetched only warns while the CRL stored from it
// is not due within the tolerance; with that CRL due or expired, with none
// stored, with --tolerance=0 or with an answer that was refused it fails.
// Nothing stored changes either way.
TEST(Refresh, AUrlNotFetchedWarnsWhileItsCrlIsNotDue)
{
    ts::HangGuard guard(std::chrono::minutes(3));
    ts::LoopbackServer www;
    const std::string dead = "http://127.0.0.1:" + std::to_string(ts::dead_port()) + "/a.crl",
                      missing = www.url("missing.crl"), forged = www.url("forged.crl"),
                      leaf = www.url("leaf.crl"), huge = www.url("huge");
    www.put("forged.crl", crl_of("A CA", 4, {9, now - 60}));
    ts::CertSpec cert;
    cert.subject = {{"CN", "Not a CRL"}};
    www.put("leaf.crl", ts::make_cert_der(cert));
    auto minute = [](std::time_t t) { return (t / 60) * 60; };
    const std::time_t week = minute(now + 7 * 86400), hours = minute(now + 2 * 3600),
                      days = minute(now + 2 * 86400), gone = minute(now - 86400);
    const Issue current{.next_update = week}, due_soon{.next_update = hours},
        due_later{.next_update = days}, expired{.this_update = now - 5 * 86400, .next_update = gone},
        open_ended{.no_next_update = true};
    const std::string ca = text_of("A CA"), http_404 = "HTTP status 404",
                      refused = "Couldn't connect to server";
    auto failed = [](const std::string &url, const std::string &why) {
        return url + ": failed: " + why + "\n";
    };
    auto warned = [](const std::string &url, const std::string &why) {
        return url + ": warning: " + why + "\n";
    };
    auto named = [](const std::string &url, const std::string &why, std::optional<std::time_t> next) {
        return "revstore: " + url + ": warning: " + why + "; its stored CRL is current" +
               (next ? ", next update at " + iso(*next) : std::string(" and has no next update")) +
               "\n";
    };
    auto due_at = [&](std::time_t t) { return "revstore: " + ca + " (slot 0) is due at " + iso(t) + "\n"; };
    const std::string list = "not a URL\n";
    struct Case {
        const char *what;
        std::string url;
        std::optional<Issue> stored;  // in slot 0
        std::vector<std::string> args;
        std::string listed;           // the store's URL list
        std::string out, err;
        int status;
    };
    const Case cases[] = {
        {"down, a current CRL", dead, current, {}, "", warned(dead, refused),
         named(dead, refused, week), 0},
        {"404, a current CRL", missing, current, {}, "", warned(missing, http_404),
         named(missing, http_404, week), 0},
        {"404, a CRL without a next update", missing, open_ended, {}, "",
         warned(missing, http_404), named(missing, http_404, std::nullopt), 0},
        {"404, a CRL due within the day", missing, due_soon, {}, "", failed(missing, http_404),
         due_at(hours), 1},
        {"down, a CRL due within --tolerance=3d", dead, due_later, {"--tolerance=3d"}, "",
         failed(dead, refused), "", 1},
        {"404, a CRL due beyond --tolerance=90m", missing, due_soon, {"--tolerance=90m"}, "",
         warned(missing, http_404), named(missing, http_404, hours) + due_at(hours), 0},
        {"404, an expired CRL", missing, expired, {}, "", failed(missing, http_404),
         "revstore: " + ca + " (slot 0) expired at " + iso(gone) + "\n", 1},
        {"404, never fetched", missing, std::nullopt, {}, "", failed(missing, http_404),
         "revstore: " + ca + ": no CRL stored\n", 1},
        {"404, --tolerance=0", missing, current, {"--tolerance=0"}, "", failed(missing, http_404),
         "", 1},
        {"a forged CRL served", forged, current, {}, "",
         failed(forged, "no certificate of the CRL's issuer in the store vouches for its signature"),
         "", 1},
        {"no CRL served", leaf, current, {}, "",
         failed(leaf, "Input is neither PEM-encoded nor BER-encoded; unable to continue."), "", 1},
        {"a body too large", huge, current, {}, "", failed(huge, "more than 1024 MiB"), "", 1},
        {"404, a current CRL, a bad line of the URL list", missing, current, {}, list,
         warned(missing, http_404), "", 1},
        {"--json, a warning", missing, current, {"--json"}, "",
         "{\"url\":\"" + missing + "\",\"result\":\"warning\",\"slot\":null,\"reason\":\"" +
             http_404 + "\",\"reason_code\":\"http-status\",\"http_status\":404,\"seconds\":0,\"issuer\":null,\"crl_number\":null,"
             "\"this_update\":null,\"next_update\":null}\n",
         named(missing, http_404, week), 0},
        {"--json, a failure", missing, due_soon, {"--json"}, "",
         "{\"url\":\"" + missing + "\",\"result\":\"failed\",\"slot\":null,\"reason\":\"" +
             http_404 + "\",\"reason_code\":\"http-status\",\"http_status\":404,\"seconds\":0,\"issuer\":null,\"crl_number\":null,"
             "\"this_update\":null,\"next_update\":null}\n",
         due_at(hours), 1},
    };
    // The transfer's time is the one figure that differs from run to run.
    const std::regex seconds("\"seconds\":[0-9.e+-]+");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ts::TempStore store;
        store.put_cert("a.pem", ca_cert("A CA", 0, {c.url}));
        ts::Bytes kept;
        if (c.stored) {
            kept = crl_of("A CA", 0, *c.stored);
            store.put_crl("0", kept);
        }
        std::string err;
        if (!c.listed.empty()) {
            write_url_list(store, c.listed);
            err = "revstore: " + (store.root() / "refresh-urls").string() +
                  ":1: not a URL that can be fetched\n" + named(missing, http_404, week);
        }
        ts::Result r = refresh(store, c.args);
        r.out = std::regex_replace(r.out, seconds, "\"seconds\":0");
        EXPECT_EQ(seen(r), (Seen{c.out, c.listed.empty() ? c.err : err, c.status}));
        EXPECT_EQ(store.slots(), c.stored ? std::vector<std::string>{"0"} : std::vector<std::string>{});
        if (c.stored) {
            EXPECT_EQ(store.read_crl("0"), kept);
        }
    }
}

// A tolerance is a span as DUE= takes it, or 0; anything else fails
// before a URL is fetched.
TEST(Refresh, AToleranceIsASpanOrZero)
{
    ts::HangGuard guard(std::chrono::minutes(1));
    ts::LoopbackServer www;
    const std::string missing = www.url("missing.crl");
    for (const char *bad : {"5", "2x", "h", "-1h", "1.5h", ""}) {
        SCOPED_TRACE(bad);
        ts::TempStore store;
        store.put_cert("a.pem", ca_cert("A CA", 0, {missing}));
        const std::string option = std::string("--tolerance=") + bad;
        ts::Result r = refresh(store, {option});
        EXPECT_EQ(seen(r), (Seen{"", "revstore: " + option +
                                         ": not a duration (digits and one of s, m, h, d, or 0)\n",
                                 1}));
    }
}

} // namespace

// A refresh makes no part of the store: without crls/ the first CRL to
// store fails the run as adding to a CRL directory that cannot be opened
// does, and the directory is not made.
TEST(Refresh, MakesNoCrlDirectory)
{
    ts::HangGuard guard(std::chrono::minutes(1));
    OneCa one;
    auto &[www, store, url] = one;
    www.put("a.crl", crl_of("A CA", 0));
    fs::remove_all(store.crls());
    EXPECT_EQ(seen(refresh(store)),
              (Seen{"", "Unable to open CRL database.: No such file or directory\n", 1}));
    EXPECT_FALSE(fs::exists(store.crls()));
}
