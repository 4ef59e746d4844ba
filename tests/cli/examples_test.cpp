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
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/support/material.h"
#include "tests/support/run.h"

namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path &p)
{
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
        lines.push_back(text.substr(start, nl - start));
    return lines;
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
    for (const std::string &line : lines_of(slurp(REVSTORE_SOURCE_DIR "/README.md"))) {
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
    for (const std::string &line : lines_of(slurp(REVSTORE_SOURCE_DIR "/revstore.1"))) {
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

} // namespace
