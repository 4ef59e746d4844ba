// Listing and the two-phase selection that it shares with -e and -r.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "tests/support/material.h"
#include "tests/support/run.h"

namespace {

const ts::Name ca_name = {{"C", "US"}, {"O", "Example Org"}, {"CN", "Example Issuing CA"}};
const ts::Name other_name = {{"O", "Other Org"}, {"CN", "Other CA"}};
const char ca_text[] = "C=US, O=Example Org, CN=Example Issuing CA";

// A name of one attribute; a braced pair of literals would pick the
// vector's iterator-pair constructor.
ts::Name one(const std::string &type, const std::string &value)
{
    return ts::Name{{type, value}};
}

ts::Bytes crl_of(const ts::Name &issuer, int key_kind = 0)
{
    ts::CrlSpec spec;
    spec.issuer = issuer;
    spec.signer = ts::key(ts::KeyType::ec, key_kind);
    return ts::make_crl_der(spec);
}

TEST(List, EmptyStoreListsNothing)
{
    ts::TempStore store;
    ts::Result r = ts::run(store, {"-l"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
}

// A store with CRLs of two issuers, a CA certificate for the first and a
// user certificate that it issued; the second issuer has a certificate but
// no CRL.
class Selection : public ::testing::Test {
protected:
    void SetUp() override
    {
        store.put_crl("0", crl_of(ca_name));
        store.put_crl("7", crl_of(other_name, 1));
        store.put_crl("12", crl_of(ca_name));
        store.put_crl("notes.txt", "ignored");

        ts::CertSpec ca;
        ca.subject = ca_name;
        store.put_cert("ca.pem", ts::to_pem(ts::make_cert_der(ca), "CERTIFICATE"));

        ts::CertSpec user;
        user.subject = one("CN", "Jane Doe");
        user.issuer = ca_name;
        user.key = ts::key(ts::KeyType::ec, 2);
        user.signer = ts::key(ts::KeyType::ec, 0);
        user.serial_hex = "1f2e";
        user.ca = false;
        user.subject_alt_names = "email:jane@example.org, IP:192.0.2.7";
        store.put_cert("user.der", ts::make_cert_der(user));

        ts::CertSpec orphan;
        orphan.subject = one("CN", "Orphan");
        orphan.issuer = one("CN", "Unknown CA");
        orphan.signer = ts::key(ts::KeyType::ec, 3);
        orphan.subject_alt_names = "email:orphan@example.org";
        orphan.ca = false;
        store.put_cert("orphan.pem", ts::to_pem(ts::make_cert_der(orphan), "CERTIFICATE"));
    }

    std::string line(const std::string &slot, const std::string &name) const
    {
        std::string padded = slot.size() < 2 ? slot + " " : slot;
        return padded + ") CRL: " + name + "\n";
    }

    ts::TempStore store;
};

TEST_F(Selection, WithoutPatternsEveryCrlInSlotOrder)
{
    ts::Result r = ts::run(store, {"-l"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, line("0", ca_text) + line("7", "O=Other Org, CN=Other CA") +
                         line("12", ca_text));
    EXPECT_EQ(r.err, "");
}

TEST_F(Selection, DirectPhase)
{
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> slots;
    } cases[] = {
        {{"7"}, {"7"}},
        {{"12", "0"}, {"0", "12"}},
        {{"CN=example issuing ca"}, {"0", "12"}},
        {{"Other"}, {"7"}},
        {{"CN=Example Issuing CA", "!0"}, {"12"}},
        {{"!7"}, {"0", "12"}},
        {{"ISSUER=o=other"}, {"7"}},
    };
    for (const auto &c : cases) {
        std::string expected;
        for (const auto &s : c.slots)
            expected += line(s, s == "7" ? "O=Other Org, CN=Other CA" : ca_text);
        ts::Result r = ts::run(store, [&] {
            std::vector<std::string> a = {"-l"};
            a.insert(a.end(), c.args.begin(), c.args.end());
            return a;
        }());
        EXPECT_EQ(r.status, 0) << c.args[0];
        EXPECT_EQ(r.out, expected) << c.args[0];
        EXPECT_EQ(r.err, "") << c.args[0];
    }
}

TEST_F(Selection, CertificatePhaseListsTheAttachedCrl)
{
    // No CRL has these names; the user certificate does, and of the two
    // CRLs of its issuer the later one (equal times: the higher slot) is
    // attached.
    for (const char *pattern : {"jane@example.org", "192.0.2.7", "SERIAL=1F:2E", "Jane"}) {
        ts::Result r = ts::run(store, {"-d", "-l", pattern});
        EXPECT_EQ(r.status, 0) << pattern;
        EXPECT_EQ(r.out, line("12", ca_text)) << pattern;
        EXPECT_EQ(r.err, "") << pattern;
    }
}

TEST_F(Selection, NothingSelected)
{
    struct Case {
        std::vector<std::string> args;
        std::string debug_err;
    } cases[] = {
        {{"nobody"}, "Not certificate match.\n"},
        // Slots name CRL files; in the certificate phase they select nothing.
        {{"99"}, "Not certificate match.\n"},
        {{""}, "Not certificate match.\n"},
        {{"EMAIL=orphan@example.org"},
         "Cert found, but no CRL attached.\nNot certificate match.\n"},
        // The exclusion of slot 12 holds for certificates whose CRL it is.
        {{"Jane", "!12"}, "Not certificate match.\n"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = {"-l"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ts::Result r = ts::run(store, args);
        EXPECT_EQ(r.status, 1) << c.args[0];
        EXPECT_EQ(r.out, "") << c.args[0];
        EXPECT_EQ(r.err, "") << c.args[0];

        args.insert(args.begin(), "-d");
        r = ts::run(store, args);
        EXPECT_EQ(r.status, 1) << c.args[0];
        EXPECT_EQ(r.out, "") << c.args[0];
        EXPECT_EQ(r.err, c.debug_err) << c.args[0];
    }
}

TEST_F(Selection, UnknownKeyIsReportedAndMatchesNothing)
{
    ts::Result r = ts::run(store, {"-l", "COLOUR=blue", "7"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, line("7", "O=Other Org, CN=Other CA"));
    EXPECT_NE(r.err.find("COLOUR=blue"), std::string::npos) << r.err;
}

TEST_F(Selection, BrokenFilesAreSkippedWithAWarning)
{
    store.put_crl("3", "not a CRL at all");
    ts::Result r = ts::run(store, {"-l", "7"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, line("7", "O=Other Org, CN=Other CA"));
    EXPECT_NE(r.err.find("/crls/3"), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

TEST(List, LongSlotsArePrintedWhole)
{
    ts::TempStore store;
    store.put_crl("123456", crl_of(other_name));
    ts::Result r = ts::run(store, {"-l"});
    EXPECT_EQ(r.out, "123456) CRL: O=Other Org, CN=Other CA\n");
}

TEST(List, HostileNamesReachTheTerminalEscaped)
{
    struct {
        std::string value;
        std::string shown;
    } cases[] = {
        {"evil\x1b[2J\nCA, \"x\"", "evil\\1B[2J\\0ACA\\, \\\"x\\\""},
        // Shown reversed, it would read "National CA Evil".
        {"\xe2\x80\xae" "AC lanoitaN\xe2\x80\xac Evil",
         "\\E2\\80\\AEAC lanoitaN\\E2\\80\\AC Evil"},
        {"a\xe2\x81\xa6" "b\xe2\x80\x8b" "c\xef\xbb\xbf" "d\xe2\x80\xa8" "e",
         "a\\E2\\81\\A6b\\E2\\80\\8Bc\\EF\\BB\\BFd\\E2\\80\\A8e"},
    };
    for (const auto &c : cases) {
        ts::TempStore store;
        store.put_crl("0", crl_of(one("CN", c.value)));
        ts::Result r = ts::run(store, {"-l"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "0 ) CRL: CN=" + c.shown + "\n");
        r = ts::run(store, {"-v", "-l"});
        EXPECT_NE(r.out.find("  IssuerName = <CN=" + c.shown + ">\n"), std::string::npos)
            << r.out;
    }
}

// File names of the store reach its warnings escaped: a name cannot forge
// a warning line of its own or steer the terminal.
TEST(List, HostileFileNamesReachTheWarningsEscaped)
{
    ts::TempStore store;
    store.put_crl("0", crl_of(ca_name));
    store.put_cert("x\x1b[2J\ncertlib: \xe2\x80\xae" "x\xff.pem", "no certificate");
    ts::Result r = ts::run(store, {"-l", "CN=nobody"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "certlib: " + store.certs().string() +
                         "/x\\1B[2J\\0Acertlib: \\E2\\80\\AEx\\FF.pem: "
                         "no certificate, skipped\n");

    // The store's own path, as the environment gives it, likewise.
    const std::filesystem::path odd = store.root() / "a\x1b]0;t\x07\\";
    std::filesystem::create_directories(odd / "crls");
    std::filesystem::create_directories(odd / "certs");
    std::ofstream(odd / "crls" / "0") << "not a CRL";
    r = ts::run_in(odd.string(), {"-l"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "certlib: " + store.root().string() +
                         "/a\\1B]0;t\\07\\5C/crls/0: not a CRL, skipped\n");
}

std::string times(int n, const std::string &s)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

// A name too long for one line of the report is cut before a character or
// an escaped character, never inside one: every line stays UTF-8.
TEST(List, ALongNameIsCutBetweenCharacters)
{
    const std::string e = "\xc3\xa9";
    const std::string rlo = "\\E2\\80\\AE";
    ts::TempStore store;
    store.put_crl("0", crl_of(one("CN", times(40, e) + times(20, "\xe2\x80\xae"))));
    ts::Result r = ts::run(store, {"-v", "-l"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("  IssuerName = \n"
                         "    <CN=" + times(35, e) + "\n"
                         "    " + times(5, e) + times(7, rlo) + "\n"
                         "    " + times(8, rlo) + "\n"
                         "    " + times(5, rlo) + ">\n"),
              std::string::npos)
        << r.out;
}

} // namespace
