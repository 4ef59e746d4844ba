// Every revstore command that the README and the manual page show runs
// against the shipped sample store, so that the documents cannot drift
// from the tool or from the sample.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/support/material.h"
#include "tests/support/regex.h"
#include "tests/support/run.h"

namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path &p)
{
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// Synopses (with their optional parts, or a description in a column
// beside them) and shortened commands are no examples.
bool is_example(const std::string &command)
{
    return command.find(" [") == std::string::npos &&
           command.find("  ") == std::string::npos &&
           command.find("...") == std::string::npos &&
           command.find("\xe2\x80\xa6") == std::string::npos;
}

const std::regex command_line("^(CERTLIB_DIR=\\S+ )?(build/)?revstore( .+)$");

// The README's code blocks and the commands quoted in its prose (not those
// of its tables).
std::vector<std::string> readme_commands()
{
    std::vector<std::string> found;
    const std::regex quoted("`((build/)?revstore( [^`]+))`");
    for (const std::string &line : ts::lines_of(slurp(REVSTORE_SOURCE_DIR "/README.md"))) {
        if (line.rfind("    ", 0) == 0) {
            std::string code = line.substr(4);
            if (std::regex_match(code, command_line))
                found.push_back(code);
            continue;
        }
        if (line.rfind("|", 0) == 0)
            continue;
        for (std::sregex_iterator m(line.begin(), line.end(), quoted), end; m != end; ++m)
            found.push_back((*m)[1]);
    }
    return found;
}

// The manual page's example blocks and the commands it sets in bold.
std::vector<std::string> manual_commands()
{
    auto plain = [](std::string text) {
        for (const auto &[from, to] : std::map<std::string, std::string>{
                 {"\\-", "-"}, {"\\(aq", "'"}, {"\\&", ""}, {"\\%", ""}}) {
            for (size_t at; (at = text.find(from)) != std::string::npos;)
                text.replace(at, from.size(), to);
        }
        return text;
    };
    std::vector<std::string> found;
    bool in_example = false;
    for (const std::string &line : ts::lines_of(slurp(REVSTORE_SOURCE_DIR "/revstore.1"))) {
        if (line == ".EX" || line == ".EE") {
            in_example = line == ".EX";
            continue;
        }
        std::string text = plain(line);
        if (in_example && std::regex_match(text, command_line))
            found.push_back(text);
        else if (text.rfind(".B revstore ", 0) == 0)
            found.push_back(text.substr(3));
    }
    return found;
}

struct Outcome {
    int status;
    std::string output;
};

// Runs the command with sh in a scratch directory beside a fresh copy of
// the sample store, with "revstore" and "build/revstore" the built binary;
// CERTLIB_DIR=... in front of a command and absolute paths are taken into
// the scratch directory.
Outcome run_example(const std::string &command)
{
    fs::path dir = fs::path(ts::temp_file("", "marker")).parent_path() /
                   ("example-" + std::to_string(std::hash<std::string>{}(command)));
    fs::remove_all(dir);
    fs::create_directories(dir / "bin");
    fs::create_directories(dir / "build");
    fs::copy(REVSTORE_SOURCE_DIR "/examples/store", dir / "store", fs::copy_options::recursive);
    fs::create_symlink(REVSTORE_BIN, dir / "bin" / "revstore");
    fs::create_symlink(REVSTORE_BIN, dir / "build" / "revstore");
    // The files the examples name: CRLs and a certificate of the sample
    // itself.
    fs::copy_file(dir / "store" / "crls" / "4", dir / "example.crl");
    fs::copy_file(dir / "store" / "crls" / "3", dir / "new.crl");
    std::ofstream(dir / "example.pem")
        << ts::to_pem(slurp(dir / "store" / "crls" / "2"), "X509 CRL");
    fs::copy_file(dir / "store" / "certs" / "jane-doe.pem", dir / "cert.pem");

    std::string local = std::regex_replace(command, std::regex("^CERTLIB_DIR=\\S+ "), "");
    local = std::regex_replace(local, std::regex("(^| )/"), "$1" + dir.string() + "/");
    fs::path out = dir / "output";
    std::string script = "cd '" + dir.string() + "' && PATH='" + (dir / "bin").string() +
                         "':\"$PATH\" CERTLIB_DIR='" + (dir / "store").string() +
                         "' LC_ALL=C sh -c '" +
                         std::regex_replace(local, std::regex("'"), "'\\''") + "' >'" +
                         out.string() + "' 2>&1";
    int status = std::system(script.c_str());
    Outcome o{WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(out)};
    fs::remove_all(dir);
    return o;
}

TEST(Examples, EveryDocumentedCommandWorksOnTheSampleStore)
{
    std::vector<std::string> commands = readme_commands();
    for (const std::string &c : manual_commands())
        commands.push_back(c);
    std::set<std::string> seen;
    for (const std::string &command : commands) {
        if (!is_example(command) || !seen.insert(command).second)
            continue;
        SCOPED_TRACE(command);
        Outcome o = run_example(command);
        EXPECT_EQ(o.status, 0) << o.output;
    }
    // The extraction itself must keep finding them: one of each source.
    for (const char *known : {"revstore -l DUE=2d", "revstore -v -l 3",
                              "revstore --json -v -l SUPERSEDED=no | jq -r '.revoked[].serial'",
                              "revstore -e jane.doe@example.org",
                              "CERTLIB_DIR=examples/store build/revstore -l"})
        EXPECT_TRUE(seen.count(known)) << known;
}

// A fresh copy of the sample store for a test that reads it: a run may
// leave its directories' cache files behind, and the sample store stays as
// it is kept.
std::string sample_store()
{
    const fs::path copy = fs::path(ts::temp_file("", "marker")).parent_path() / "sample-store";
    fs::copy(REVSTORE_SOURCE_DIR "/examples/store", copy, fs::copy_options::recursive);
    return copy.string();
}

// The slots that a listing names, in its order.
std::vector<std::string> listed_slots(const std::string &listing)
{
    std::vector<std::string> slots;
    for (const std::string &line : ts::lines_of(listing))
        slots.push_back(line.substr(0, line.find(' ')));
    return slots;
}

// What the examples select stays what it is: the current CRLs are current
// until 2049, the replaced one expired, each of the others what it stands
// for.
TEST(Examples, TheSampleStoreDoesNotAge)
{
    using Slots = std::vector<std::string>;
    const struct {
        const char *pattern;
        Slots slots;
    } cases[] = {
        {"EXPIRED=yes", {"3"}},
        {"EXPIRED=no", {"0", "1", "2", "4", "5"}},
        {"DUE=2d", {"3"}},
        {"SUPERSEDED=yes", {"3"}},
        {"DELTA=yes", {"1"}},
        {"VERIFIED=yes", {"0", "1", "2", "3"}},
        {"VERIFIED=no", {"5"}},
        {"VERIFIED=unknown", {"4"}},
    };
    const std::string sample = sample_store();
    for (const auto &c : cases) {
        ts::Result r = ts::run_in(sample, {"-l", c.pattern});
        EXPECT_EQ(r.status, 0) << c.pattern << r.err;
        EXPECT_EQ(listed_slots(r.out), c.slots) << c.pattern;
    }
}

// The README's JSON line is the sample's slot 0, its digest cut short.
TEST(Examples, TheReadmeJsonLineIsTheSamplesListing)
{
    std::string shown;
    for (const std::string &line : ts::lines_of(slurp(REVSTORE_SOURCE_DIR "/README.md"))) {
        if (line.rfind("    {\"slot\":", 0) == 0 || (!shown.empty() && shown.back() != '}'))
            shown += line.substr(line.find_first_not_of(' '));
    }
    const size_t cut = shown.find("\xe2\x80\xa6");
    ASSERT_NE(cut, std::string::npos) << shown;
    const std::string before = shown.substr(0, cut), after = shown.substr(cut + 3);
    ts::Result r = ts::run_in(sample_store(), {"--json", "-l", "0"});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_FALSE(r.out.empty());
    const std::string listed = r.out.substr(0, r.out.size() - 1);
    EXPECT_EQ(listed.substr(0, before.size()), before) << listed;
    EXPECT_GE(listed.size(), before.size() + after.size());
    EXPECT_EQ(listed.substr(listed.size() - std::min(listed.size(), after.size())), after)
        << listed;
}

// The generator writes the sample store again from the kept keys: the same
// CRLs but for their signatures, and the stored certificates still vouch
// for them.
TEST(Examples, TheGeneratorRemakesTheSampleStoreFromItsKeys)
{
    const fs::path made = fs::path(ts::temp_file("", "marker")).parent_path() / "sample";
    fs::remove_all(made);
    const std::string command = std::string("'") + REVSTORE_SAMPLE_GENERATOR + "' '" +
                                REVSTORE_SOURCE_DIR "/examples/keys' '" + made.string() +
                                "' 2>&1";
    auto keys = [] {
        std::set<std::string> names;
        for (const auto &e : fs::directory_iterator(REVSTORE_SOURCE_DIR "/examples/keys"))
            names.insert(e.path().filename().string());
        return names;
    };
    const std::set<std::string> kept_keys = keys();
    ASSERT_EQ(std::system(command.c_str()), 0);
    // It made no key: every one was there.
    EXPECT_EQ(keys(), kept_keys);
    fs::remove_all(made / "certs");
    const std::string sample = sample_store();
    fs::copy(sample + "/certs", made / "certs");

    const std::regex digest("\"sha256\":\"[0-9a-f]+\",");
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"-v", "-l"}, std::vector<std::string>{"--json", "-l"}}) {
        ts::Result kept = ts::run_in(sample, args), remade = ts::run_in(made.string(), args);
        EXPECT_EQ(kept.err + remade.err, "");
        EXPECT_EQ(std::regex_replace(remade.out, digest, ""),
                  std::regex_replace(kept.out, digest, ""))
            << args[0];
    }
    fs::remove_all(made);
}

} // namespace
