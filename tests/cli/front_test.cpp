// The command line: options, usage, dispatch order and exit statuses.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/material.h"
#include "tests/support/regex.h"
#include "tests/support/run.h"

namespace {

// Checks the command line from outside: which text goes to which stream, which exit status
// follows, and which operation runs when several are named. The fixture's store holds a single CRL
// in slot 0, and tests compare the slots afterwards to see that a run left the store as expected.
// This text is matched exactly where a command line is refused, with getopt's diagnostic in front
// of it if there is one. The FrontStore tests choose the store path themselves, and those that
// need an unusual standard output build a shell command.
const char usage_text[] =
    "Usage:\n"
    "\trevstore [-v] -l [pattern]\n\t List CRLs\n\n"
    "\trevstore -a\n\t Add CRL to database via stdin\n\n"
    "\trevstore -e [-f output_format] pattern\n"
    "\t Extract CRL from database via stdout.\n\n"
    "\trevstore -r pattern\n\t Remove CRL from database.\n\n"
    "\trevstore -h\n\t This help page\n\n";

class Front : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A CRL with the default spec. Its issuer is the name that the listings below expect for
        // slot 0, so a change of the defaults changes those lines too.
        store.put_crl("0", ts::make_crl_der({}));
    }
    ts::TempStore store;
};

TEST_F(Front, UsageForHelpOrNoOperation)
{
    // Options such as -v, -d, -f, -i and -o only modify an operation, and a pattern alone names
    // none, so all of these end in the usage. -h and -? win even beside a valid -l or -r.
    const std::vector<std::vector<std::string>> cases = {
        {}, {"-h"}, {"-?"}, {"-v"}, {"-d"}, {"-f", "pem"}, {"-l", "-h"},
        {"-r", "-?", "x"}, {"-i", "x", "-o", "y"}, {"x"}, {"-vd"},
    };
    for (const auto &args : cases) {
        ts::Result r = ts::run(store, args);
        std::string shown;
        for (const auto &a : args)
            shown += a + " ";
        EXPECT_EQ(r.status, 1) << shown;
        EXPECT_EQ(r.out, "") << shown;
        EXPECT_EQ(r.err, usage_text) << shown;
    }
    EXPECT_EQ(store.slots(), std::vector<std::string>{"0"});
}

TEST_F(Front, GetoptDiagnosticsComeBeforeTheUsage)
{
    // A bad option yields the usage even when a valid operation stands beside it. In "-lo" the o
    // would take the rest of its word as argument; nothing is left and no word follows, so the
    // argument is missing.
    struct Case {
        std::vector<std::string> args;
        std::string diagnostic;
    } cases[] = {
        {{"-x", "-l"}, "revstore: invalid option -- 'x'\n"},
        {{"-e", "-f"}, "revstore: option requires an argument -- 'f'\n"},
        {{"-a", "-i"}, "revstore: option requires an argument -- 'i'\n"},
        {{"-lo"}, "revstore: option requires an argument -- 'o'\n"},
        {{"--bogus", "-l"}, "revstore: unrecognized option '--bogus'\n"},
        {{"--list=x"}, "revstore: option '--list' doesn't allow an argument\n"},
        {{"-e", "--format"}, "revstore: option '--format' requires an argument\n"},
    };
    for (const auto &c : cases) {
        ts::Result r = ts::run(store, c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.diagnostic + usage_text);
    }
}

// --help and --version answer on standard output with status 0; the
// short options keep the usage text.
TEST_F(Front, HelpAndVersion)
{
    ts::Result r = ts::run(store, {"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // rfind with position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(r.out.rfind("Usage: revstore [option ...] [pattern ...]\n", 0), 0u) << r.out;
    for (const char *text :
         {"-l, --list", "-a, --add", "-e, --extract", "-r, --remove", "-v, --verbose",
          "-d, --debug", "-i, --input=FILE", "-o, --output=FILE", "-f, --format=FORMAT",
          "-h, -?", "--help", "--version", "--status", "SLOT=3", "SERIAL=", "HASH=", "ISSUER=",
          "SUBJECT=", "EXPIRED=", "SUPERSEDED=", "DELTA=", "VERIFIED=", "DUE=", "IDP=",
          "AKI=", "!pattern", "--with-certificates",
          "CERTLIB_DIR", "Exit status", "2 when any is", "revstore --status >/dev/null"})
        EXPECT_NE(r.out.find(text), std::string::npos) << text;
    // Every row of the option table, whatever its text, fits a terminal of
    // 80 columns, wrapped under its own column.
    for (const std::string &line : ts::lines_of(r.out))
        EXPECT_LE(ts::columns_of(line), 80u) << line;
    // Pins the wrapping of one long row: the continuation starts in the column where the
    // description began.
    EXPECT_NE(r.out.find("  AKI=0a:1b:...            the authority key identifier, in hex (colons and case\n"
                         "                           ignored)\n"),
              std::string::npos);
    EXPECT_NE(r.out.find("\nOperations (one a run, first of: -a, --refresh, --status, -r, -e,\n"
                         "--export-hashed, -l):\n  -l, --list "),
              std::string::npos);

    r = ts::run(store, {"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // regex_match has to cover the whole output, so exactly these two lines are allowed, with
    // nothing before or after them.
    EXPECT_TRUE(std::regex_match(r.out, std::regex("revstore [0-9]+\\.[0-9]+\\.[0-9]+\n"
                                                   "OpenSSL [0-9][^\n]*\n")))
        << r.out;

    // A bad option or -h beside them still gets the usage text.
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"--help", "-h"}, {"--version", "-x"}}) {
        r = ts::run(store, args);
        EXPECT_EQ(r.status, 1) << args[0];
        EXPECT_EQ(r.out, "");
        // A search, not an equality, because -x puts getopt's diagnostic before the usage while -h
        // does not.
        EXPECT_NE(r.err.find(usage_text), std::string::npos);
    }
}

// Long names do what their short options do; after the first pattern
// nothing is an option.
TEST_F(Front, LongOptionsAreTheShortOnes)
{
    // Both spellings run one after the other on the same store, so only operations that leave it
    // unchanged stand here. Adding and removing are tried separately below.
    const std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> pairs = {
        {{"--list"}, {"-l"}},
        {{"--verbose", "--list", "0"}, {"-v", "-l", "0"}},
        {{"--extract", "--format=ber", "0"}, {"-e", "-f", "ber", "0"}},
        {{"--extract", "--format", "pem", "0"}, {"-e", "0"}},
        {{"--debug", "--list", "nothing"}, {"-d", "-l", "nothing"}},
        {{"--list", "0", "--help"}, {"-l", "0", "--help"}},
    };
    for (const auto &[longer, shorter] : pairs) {
        ts::Result a = ts::run(store, longer), b = ts::run(store, shorter);
        EXPECT_EQ(a.status, b.status) << longer[0];
        EXPECT_EQ(a.out, b.out) << longer[0];
        EXPECT_EQ(a.err, b.err) << longer[0];
    }
    // The pairs show only that two runs agree, which two equal failures would do as well. This
    // fixes the result itself: slot 0 is listed and "--help" is just a pattern that matches
    // nothing.
    ts::Result r = ts::run(store, {"--list", "0", "--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "0 ) CRL: C=US, O=Example Org, CN=Example Issuing CA\n");

    // The steps from here build on each other: the added CRL takes slot 1, the removal takes it
    // out again, and the last check finds slot 0 alone.
    ts::Result added = ts::run(store, {"--add", "--input", ts::temp_file(ts::make_crl_der({})).string()});
    EXPECT_EQ(added.status, 0) << added.err;
    EXPECT_EQ(store.slots(), (std::vector<std::string>{"0", "1"}));
    r = ts::run(store, {"--remove", "1"});
    EXPECT_EQ(r.status, 0) << r.err;
    auto out = ts::temp_file("", "extracted");
    r = ts::run(store, {"--extract", "--output=" + out.string(), "0"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(store.slots(), std::vector<std::string>{"0"});
}

TEST_F(Front, MissingPatterns)
{
    // Unlike -l, which lists everything when no pattern is given, -r and -e insist on one. The
    // slot check at the end shows that a bare -r does not mean every CRL.
    ts::Result r = ts::run(store, {"-r"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "revstore: missing pattern for remove\n");
    r = ts::run(store, {"-e", "-f", "ber"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "revstore: missing pattern for extract\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(store.slots(), std::vector<std::string>{"0"});
}

TEST_F(Front, OptionsAfterThePatternsArePatterns)
{
    // "-v" after a pattern is a second pattern: no report, and it matches
    // nothing, so only slot 0 is listed.
    ts::Result r = ts::run(store, {"-l", "0", "-v"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "0 ) CRL: C=US, O=Example Org, CN=Example Issuing CA\n");

    // After "--" even a leading minus is a pattern.
    r = ts::run(store, {"-l", "--", "-h"});
    // Status 1 alone would not tell a listing without a match from the usage text. The empty
    // standard error does: "-h" was taken as a pattern.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");

    // POSIXLY_CORRECT or not, the scan stops at the first pattern.
    r = ts::run(store, {"-l", "0", "-h"}, "", {{"POSIXLY_CORRECT", ""}});
    // Read as an option, -h would have given status 1. Slot 0 matches, so the run succeeds.
    EXPECT_EQ(r.status, 0);
}

TEST_F(Front, OneOperationByPrecedence)
{
    // -a before --refresh before --status before -r before -e before -l:
    // each message tells which one ran.
    struct Case {
        // Each case names several operations, mostly with the losing one first, so position on the
        // command line cannot be what decides. The arguments make the winner fail in its own
        // words: a pattern that matches nothing, or for -a an input file that does not exist,
        // which also keeps it from adding anything.
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"-e", "-l", "nothing"}, "Not match.\n"},
        {{"-l", "-r", "-e", "nothing"}, "revstore: no CRL found\n"},
        {{"-l", "-e", "-r", "-a", "-i", "/nonexistent/crl"},
         "/nonexistent/crl: No such file or directory\n"},
        {{"-l", "-r", "--status", "nothing"}, "revstore: no certificate found\n"},
        {{"--status", "--refresh", "nothing"},
         "revstore: --refresh: the patterns select no certificate: \"nothing\"\n"},
        {{"--status", "-a", "-i", "/nonexistent/crl"},
         "/nonexistent/crl: No such file or directory\n"},
    };
    for (const auto &c : cases) {
        ts::Result r = ts::run(store, c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
    }
    ts::Result r = ts::run(store, {"-dl"});  // grouped flags
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "0 ) CRL: C=US, O=Example Org, CN=Example Issuing CA\n");
    // Operations that remove and add were named above, but the store still holds just its first
    // slot.
    EXPECT_EQ(store.slots(), std::vector<std::string>{"0"});
}

TEST(FrontStore, AStoreThatCannotBeOpenedFails)
{
    // A regular file stands where the store directory should be. The wording of the error is left
    // open; there only has to be one.
    auto file = ts::temp_file("not a directory", "store-file");
    ts::Result r = ts::run_in(file.string(), {"-l"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err, "");
}

// Only adding makes a store: a mistyped CERTLIB_DIR is an error for every
// other operation, a refresh from a timer among them, and nothing is
// created for it.
TEST(FrontStore, OnlyAddingCreatesTheStore)
{
    ts::TempStore parent;
    // The parent exists and only the last component is missing, as with a mistyped name.
    const std::filesystem::path missing = parent.root() / "typo";
    // The target of an export must not appear either, so the store has to be opened before
    // anything is created for the output.
    const std::filesystem::path exported = parent.root() / "hashed";
    const std::string message =
        "certlib: cannot open " + missing.string() + ": No such file or directory\n";
    // Both input files are valid, so that the missing store is the one thing left to fail on.
    const std::string crl = ts::temp_file(ts::make_crl_der({}), "crl").string();
    const std::string cert = ts::temp_file(ts::make_cert_der({}), "cert").string();
    // Commands that must not create the store. The list takes in operations on input files, which
    // might seem to need no store, and they fail with the same message.
    const std::vector<std::vector<std::string>> readers = {
        {"-l"}, {"-v", "-l", "0"}, {"-e", "0"}, {"-r", "0"}, {"--refresh"},
        {"--refresh", "CN=x"}, {"--refresh", "--json"}, {"--status"},
        {"--status", "-i", cert}, {"--json", "-l", "-i", crl},
        {"--export-hashed", exported.string()}};
    for (const auto &args : readers) {
        SCOPED_TRACE(args[0] + " " + (args.size() > 1 ? args[1] : ""));
        ts::Result r = ts::run_in(missing.string(), args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, message);
        // Checked after each run, since a store created by one command would change the outcome of
        // the next.
        EXPECT_FALSE(std::filesystem::exists(missing));
        EXPECT_FALSE(std::filesystem::exists(exported));
    }
    // The same path as before, now with -a: this run makes the directory with both subdirectories
    // and puts the CRL in slot 0.
    ts::Result r = ts::run_in(missing.string(), {"-a"}, ts::make_crl_der({}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::filesystem::is_regular_file(missing / "crls" / "0"));
    EXPECT_TRUE(std::filesystem::is_directory(missing / "certs"));
}

TEST_F(Front, AFullStandardOutputIsAFailure)
{
    std::string cmd = "CERTLIB_DIR='" + store.root().string() + "' LC_ALL=C '" +
                      REVSTORE_BIN + "' -l >/dev/full 2>/dev/null";
    int status = std::system(cmd.c_str());
    // system returns a wait status, not an exit code. WEXITSTATUS has a meaning only after a
    // normal exit, so the test stops here otherwise.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
}

// Standard output that cannot take the output fails the run, with the
// reason: full, closed, or a pipe that nobody reads any more (SIGPIPE
// ignored, as a supervisor may leave it).  The report is larger than a
// pipe holds, so that the reader is gone before it is written.
TEST_F(Front, StandardOutputThatCannotTakeTheOutputFailsTheRun)
{
    // Serials run from 100001 to 102000, and the -v report on them is what makes the output large.
    ts::CrlSpec big;
    for (int i = 1; i <= 2000; ++i) {
        ts::Revoked entry;
        entry.serial_hex = std::to_string(100000 + i);
        big.revoked.push_back(entry);
    }
    store.put_crl("1", ts::make_crl_der(big));
    // Each redirection breaks the write differently: /dev/full accepts the open and fails the
    // write, ">&-" leaves no descriptor 1 at all, and true exits without reading the pipe.
    struct Case {
        const char *to;
        std::string reason;
    } cases[] = {
        {">/dev/full", "No space left on device"},
        {">&-", "Bad file descriptor"},
        {"| true", "Broken pipe"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.to);
        // Descriptor 3 keeps the captured output, so the error message and the echoed status get
        // past the redirection put on the group. The ignored SIGPIPE is inherited by the program,
        // whose write then returns an error instead of killing it. The status is echoed inside the
        // group because a pipeline would report that of true.
        const std::string cmd = "exec 3>&1; trap '' PIPE; { CERTLIB_DIR='" +
                                store.root().string() + "' LC_ALL=C LANGUAGE= '" +
                                REVSTORE_BIN + "' -v -l 2>&3; echo \"status $?\" >&3; } " + c.to;
        EXPECT_EQ(ts::shell(cmd).out,
                  "revstore: error writing output: " + c.reason + "\nstatus 1\n");
    }
}

} // namespace
