// What the tool ships besides the binary: the manual page, the bash
// completion and the Debian package that installs them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <locale.h>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/run.h"

extern char **environ;

namespace {
namespace fs = std::filesystem;

// A fresh directory, removed with the object.
class Scratch {
public:
    Scratch()
    {
        const char *base = std::getenv("TMPDIR");
        std::string tmpl = (fs::path(base && *base ? base : "/tmp") / "revstore-pkg-XXXXXX").string();
        if (mkdtemp(tmpl.data()))
            dir_ = tmpl;
    }
    ~Scratch()
    {
        std::error_code ec;
        if (!dir_.empty())
            fs::remove_all(dir_, ec);
    }
    Scratch(const Scratch &) = delete;
    Scratch &operator=(const Scratch &) = delete;
    const fs::path &dir() const { return dir_; }

private:
    fs::path dir_;
};

std::string slurp(const fs::path &p)
{
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs argv[0] (a path) in dir, standard input empty, with env's entries
// set (an empty value unsets one); the outputs are collected in files of
// dir.
Outcome spawn(const std::vector<std::string> &argv, const fs::path &dir,
              const std::map<std::string, std::string> &env = {})
{
    std::map<std::string, std::string> vars;
    for (char **e = environ; *e; ++e) {
        std::string kv = *e;
        size_t eq = kv.find('=');
        if (eq != std::string::npos)
            vars.emplace(kv.substr(0, eq), kv.substr(eq + 1));
    }
    for (const auto &[name, value] : env) {
        if (value.empty())
            vars.erase(name);
        else
            vars[name] = value;
    }
    std::vector<std::string> env_texts;
    for (const auto &[name, value] : vars)
        env_texts.push_back(name + "=" + value);

    std::vector<std::string> arg_texts = argv;
    auto pointers = [](std::vector<std::string> &texts) {
        std::vector<char *> p;
        for (auto &t : texts)
            p.push_back(t.data());
        p.push_back(nullptr);
        return p;
    };
    std::vector<char *> args = pointers(arg_texts);
    std::vector<char *> envp = pointers(env_texts);

    const fs::path out = dir / ".stdout", err = dir / ".stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    pid_t pid;
    int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);

    Outcome o;
    if (rc != 0) {
        o.err = "cannot run " + argv[0] + ": " + std::strerror(rc);
        return o;
    }
    int status;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return o;
    o.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    o.out = slurp(out);
    o.err = slurp(err);
    fs::remove(out);
    fs::remove(err);
    return o;
}

// The page as a terminal shows it, without emphasis.
std::string rendered_manual(const fs::path &dir, const std::string &device, Outcome &o)
{
    o = spawn({REVSTORE_GROFF, "-ww", "-man", "-T" + device, "-P-cbou",
               REVSTORE_SOURCE_DIR "/revstore.1"},
              dir, {{"LC_ALL", "C.UTF-8"}});
    return o.out;
}

TEST(Manual, RendersWithoutWarnings)
{
    ASSERT_STRNE(REVSTORE_GROFF, "") << "groff is missing: scripts/deps installs it";
    Scratch scratch;
    Outcome o;
    std::string page = rendered_manual(scratch.dir(), "utf8", o);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.err, "");
    EXPECT_NE(page.find("revstore - keep the CRL database"), std::string::npos) << page;
}

TEST(Manual, DescribesEveryOption)
{
    ASSERT_STRNE(REVSTORE_GROFF, "");
    Scratch scratch;
    Outcome o;
    std::string page = rendered_manual(scratch.dir(), "ascii", o);
    ASSERT_EQ(o.status, 0) << o.err;
    size_t from = page.find("\nOPTIONS\n"), to = page.find("\nPATTERNS\n");
    ASSERT_NE(from, std::string::npos);
    ASSERT_NE(to, std::string::npos);
    std::string options = page.substr(from, to - from);
    // The letters of the tool's option string, each as an entry's tag.
    for (char letter : std::string("h?dvlaref:i:o:")) {
        if (letter == ':')
            continue;
        std::string tag = letter == '?' ? "-\\?" : std::string("-") + letter;
        std::regex entry("\n {7}(-[a-z?], )*" + tag + "[ ,\n]");
        EXPECT_TRUE(std::regex_search(options, entry)) << letter;
    }
    for (const char *name : {"list", "add", "extract", "remove", "debug", "verbose",
                             "format=", "input=", "output=", "help", "version"}) {
        std::regex entry("\n {7}(-[a-z?]( [a-z]+)?, )?--" + std::string(name) + "[a-z ,\n]");
        EXPECT_TRUE(std::regex_search(options, entry)) << name;
    }
}

TEST(Manual, PointsToTheOpenSslPages)
{
    ASSERT_STRNE(REVSTORE_GROFF, "");
    Scratch scratch;
    Outcome o;
    std::string page = rendered_manual(scratch.dir(), "ascii", o);
    EXPECT_NE(page.find("\nSEE ALSO\n       openssl-crl(1), openssl-verify(1), openssl-rehash(1)\n"),
              std::string::npos)
        << page.substr(page.size() > 400 ? page.size() - 400 : 0);
}

// Completion as bash asks for it: the words of the line, the cursor on
// the last one.
std::vector<std::string> complete(const ts::TempStore &store, const std::vector<std::string> &words)
{
    Scratch scratch;
    std::vector<std::string> argv = {
        REVSTORE_BASH, "--norc", "--noprofile", "-c",
        "source \"$0\" && COMP_WORDS=(\"$@\") && COMP_CWORD=$(($# - 1)) && _revstore && "
        "printf '%s\\n' \"${COMPREPLY[@]}\"",
        REVSTORE_SOURCE_DIR "/completion/revstore"};
    argv.insert(argv.end(), words.begin(), words.end());
    Outcome o = spawn(argv, scratch.dir(), {{"CERTLIB_DIR", store.root().string()}});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err, "");
    std::vector<std::string> reply;
    size_t start = 0;
    for (size_t nl; (nl = o.out.find('\n', start)) != std::string::npos; start = nl + 1)
        if (nl > start)
            reply.push_back(o.out.substr(start, nl - start));
    return reply;
}

TEST(Completion, OptionsFormatsAndSlots)
{
    ASSERT_STRNE(REVSTORE_BASH, "");
    ts::TempStore store;
    for (const char *slot : {"10", "0", "2", "notes"})
        store.put_crl(slot, "x");
    const std::vector<std::string> options = {"-l", "-a", "-e", "-r", "-h", "-?",
                                              "-d", "-v", "-f", "-i", "-o"};
    const std::vector<std::string> slots = {"0", "2", "10"};
    struct Case {
        std::vector<std::string> words;
        std::vector<std::string> reply;
    } cases[] = {
        {{"revstore", ""}, options},
        {{"revstore", "-l", "-"}, options},
        {{"revstore", "-e", "-f", ""}, {"pem", "ber"}},
        {{"revstore", "-ef", "b"}, {"ber"}},
        {{"revstore", "-e", "-fpem", ""}, slots},
        {{"revstore", "-e", ""}, slots},
        {{"revstore", "-dr", "1"}, {"10"}},
        {{"revstore", "-r", "!"}, {"!0", "!2", "!10"}},
        {{"revstore", "-v", "-l", "3", ""}, slots},
        {{"revstore", "-l", "3", "-"}, {}},         // options have ended
        {{"revstore", "-l", "--", ""}, slots},
        {{"revstore", "-a", ""}, options},           // adding takes no pattern
        {{"revstore", "-l", "-a", ""}, options},     // and goes before listing
        {{"revstore", "-l", "VER"}, {"VERIFIED=yes", "VERIFIED=no", "VERIFIED=unknown"}},
        {{"revstore", "-r", "!D"}, {"!DNS=", "!DUE=", "!DELTA=yes", "!DELTA=no"}},
        {{"revstore", "-l", "-i", "new.crl", "SU"},
         {"SUBJECT=", "SUPERSEDED=yes", "SUPERSEDED=no"}},
        {{"revstore", "-l", "SE"}, {"SERIAL="}},
        {{"revstore", "--"}, {"--list", "--add", "--refresh", "--extract", "--remove",
                              "--export-hashed=", "--verbose", "--debug", "--input=",
                              "--output=", "--format=", "--json", "--timeout=",
                              "--with-certificates", "--help",
                              "--version"}},
        {{"revstore", "--refresh", ""}, {}},         // certificates have no slots
        {{"revstore", "--refresh", "SU"}, {"SUBJECT=", "SUPERSEDED=yes", "SUPERSEDED=no"}},
        {{"revstore", "--timeout", "5", "--refresh", "--j"}, {"--json"}},
        {{"revstore", "--ex"}, {"--extract", "--export-hashed="}},
        {{"revstore", "--list", "--j"}, {"--json"}},
        {{"revstore", "--extract", "--format=b"}, {"ber"}},
        {{"revstore", "--extract", "--format", ""}, {"pem", "ber"}},
        {{"revstore", "--remove", ""}, slots},
        {{"revstore", "--export-hashed", "out", "!1"}, {"!10"}},
        {{"revstore", "--export-hashed=out", "--w"}, {"--with-certificates"}},
        {{"revstore", "--json", "-l", "EX"}, {"EXPIRED=yes", "EXPIRED=no"}},
    };
    for (const auto &c : cases) {
        std::string shown;
        for (const auto &w : c.words)
            shown += "'" + w + "' ";
        EXPECT_EQ(complete(store, c.words), c.reply) << shown;
    }
}

// A package made by cpack and unpacked into a scratch root holds every
// file in its place, depends on the OpenSSL runtime, and its binary runs
// there and finds its catalogue there.
TEST(Package, DebianPackage)
{
    for (const char *tool : {REVSTORE_CPACK, REVSTORE_DPKG, REVSTORE_DPKG_DEB})
        ASSERT_STRNE(tool, "") << "dpkg or cpack is missing";
    Scratch scratch;
    const fs::path out = scratch.dir() / "out", root = scratch.dir() / "root";

    Outcome o = spawn({REVSTORE_CPACK, "-G", "DEB", "--config",
                       REVSTORE_BUILD_DIR "/CPackConfig.cmake", "-B", out.string()},
                      scratch.dir());
    ASSERT_EQ(o.status, 0) << o.out << o.err;
    std::vector<fs::path> debs;
    for (const auto &e : fs::directory_iterator(out))
        if (e.path().extension() == ".deb")
            debs.push_back(e.path());
    ASSERT_EQ(debs.size(), 1u) << o.out;
    const std::string deb = debs.front().string();

    o = spawn({REVSTORE_DPKG_DEB, "--field", deb, "Package", "Depends"}, scratch.dir());
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find("Package: revstore\n"), std::string::npos) << o.out;
    EXPECT_TRUE(std::regex_search(o.out, std::regex("Depends: .*\\blibssl3(t64)?\\b")))
        << o.out;

    o = spawn({REVSTORE_DPKG, "-x", deb, root.string()}, scratch.dir());
    ASSERT_EQ(o.status, 0) << o.err;
    for (const char *file : {"usr/bin/revstore", "usr/share/man/man1/revstore.1.gz",
                             "usr/share/bash-completion/completions/revstore",
                             "usr/share/locale/de/LC_MESSAGES/VELK_OST_OSCMD.mo",
                             "usr/share/doc/revstore/changelog.gz",
                             "usr/share/doc/revstore/copyright"})
        EXPECT_TRUE(fs::is_regular_file(root / file)) << file;
    o = spawn({REVSTORE_GZIP, "-dc", (root / "usr/share/man/man1/revstore.1.gz").string()},
              scratch.dir());
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, slurp(REVSTORE_SOURCE_DIR "/revstore.1"));

    // Errors and warnings only: the informational tags are advice.
    if (*REVSTORE_LINTIAN) {
        o = spawn({REVSTORE_LINTIAN, "--no-tag-display-limit", deb}, scratch.dir());
        EXPECT_FALSE(std::regex_search(o.out + o.err, std::regex("(^|\\n)[EW]: ")))
            << o.out << o.err;
    }

    const std::string binary = (root / "usr/bin/revstore").string();
    o = spawn({binary, "-h"}, scratch.dir(), {{"LC_ALL", "C"}, {"LANGUAGE", ""}});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err.rfind("Usage:\n\trevstore [-v] -l [pattern]\n", 0), 0u) << o.err;

    ts::TempStore store;
    o = spawn({binary, "-l"}, scratch.dir(),
              {{"LC_ALL", "C"}, {"CERTLIB_DIR", store.root().string()}});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "");

    if (locale_t l = newlocale(LC_ALL_MASK, "de_DE.UTF-8", nullptr)) {
        freelocale(l);
        o = spawn({binary, "-h"}, scratch.dir(), {{"LC_ALL", "de_DE.UTF-8"}, {"LANGUAGE", ""}});
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.err.rfind("Aufruf:\n", 0), 0u) << o.err;
    }
}

} // namespace
