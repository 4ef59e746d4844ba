// What the tool ships besides the binary: the manual page, the bash
// completion and the Debian package that installs them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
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
#include <set>
#include <string>
#include <vector>

#include "tests/support/regex.h"
#include "tests/support/run.h"

// Checks the shipped pieces by running real programs on them: groff on the manual page, bash on
// the completion script, cpack, dpkg and their companions on the package. spawn() starts these
// programs with an adjusted environment and hands back status and outputs in an Outcome; Scratch
// gives them a directory that has to outlive the calls using it. The tool's own --help supplies
// part of the expectations, so the page and the completion are held to the options the binary
// really prints. The package test is one long sequence: it builds a .deb, and the later steps
// inspect, unpack, install and run that same file.
extern char **environ;

namespace {
namespace fs = std::filesystem;

// A fresh directory, removed with the object.
class Scratch {
public:
    // When mkdtemp fails, dir_ stays empty and the destructor has nothing to remove.
    Scratch()
    {
        // TMPDIR counts when it is set and not empty; otherwise the directory goes below /tmp.
        const char *base = std::getenv("TMPDIR");
        // mkdtemp overwrites the six X in place, so the template has to be a writable string of
        // our own.
        std::string tmpl = (fs::path(base && *base ? base : "/tmp") / "revstore-pkg-XXXXXX").string();
        if (mkdtemp(tmpl.data()))
            dir_ = tmpl;
    }
    ~Scratch()
    {
        // With an error_code remove_all reports a failure there instead of throwing; an exception
        // leaving a destructor would end the whole test program.
        std::error_code ec;
        if (!dir_.empty())
            fs::remove_all(dir_, ec);
    }
    // A copy would remove the directory while the other object still uses it.
    Scratch(const Scratch &) = delete;
    Scratch &operator=(const Scratch &) = delete;
    const fs::path &dir() const { return dir_; }

private:
    fs::path dir_;
};

// A file that cannot be opened reads as an empty string, not as an error, so a missing file shows
// up as a failed comparison in the caller.
std::string slurp(const fs::path &p)
{
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

struct Outcome {
    // -1 stands for a child that was not started or could not be waited for; a real exit status
    // lies between 0 and 255.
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
    // Keyed by name, so an override replaces the inherited value and the child gets each name
    // once.
    std::map<std::string, std::string> vars;
    for (char **e = environ; *e; ++e) {
        std::string kv = *e;
        // The first "=" separates name and value: "A=b=c" is the variable A with the value "b=c".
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
    // The list has to be complete before pointers into it are taken, since a further push_back
    // could move the strings. Both text lists then have to stay unchanged until posix_spawn has
    // returned.
    std::vector<std::string> env_texts;
    for (const auto &[name, value] : vars)
        env_texts.push_back(name + "=" + value);

    // A copy, because posix_spawn takes pointers to non-const characters and argv is const.
    std::vector<std::string> arg_texts = argv;
    auto pointers = [](std::vector<std::string> &texts) {
        std::vector<char *> p;
        for (auto &t : texts)
            p.push_back(t.data());
        // The null pointer ends the array; execve finds the end of arguments and environment by
        // it.
        p.push_back(nullptr);
        return p;
    };
    std::vector<char *> args = pointers(arg_texts);
    std::vector<char *> envp = pointers(env_texts);

    const fs::path out = dir / ".stdout", err = dir / ".stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Reading from /dev/null ends at once, so a program that asks for input cannot hang the test.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The actions run in the order they were added. The output files are opened before the change
    // of directory, so a relative dir is still resolved from the parent's working directory.
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    pid_t pid;
    // No search of PATH takes place here, which is why argv[0] has to be a path. The error comes
    // back as the return value, not in errno.
    int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);

    Outcome o;
    if (rc != 0) {
        // The reason goes into err, so a test that prints err on failure shows why there is no
        // status.
        o.err = "cannot run " + argv[0] + ": " + std::strerror(rc);
        return o;
    }
    int status;
    // A signal that interrupts the wait is no result; any other failure returns with the status
    // still -1.
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return o;
    // A child killed by a signal is reported as a shell would do it: signal 9 gives 137. It thus
    // cannot pass for a clean exit with 0.
    o.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    o.out = slurp(out);
    o.err = slurp(err);
    // Removed once read, so that a directory used for several runs keeps just what the test and
    // its programs put there; the completion tests list file names in theirs.
    fs::remove(out);
    fs::remove(err);
    return o;
}

// The page as a terminal shows it, without emphasis.
std::string rendered_manual(const fs::path &dir, const std::string &device, Outcome &o)
{
    // -ww turns on all of groff's warnings, which arrive in o.err. -P hands -cbou to the terminal
    // driver, which then leaves out colour escapes, bold, underlining and overstriking; otherwise
    // a plain search for a word could miss it. Callers check o themselves.
    o = spawn({REVSTORE_GROFF, "-ww", "-man", "-T" + device, "-P-cbou",
               REVSTORE_SOURCE_DIR "/revstore.1"},
              dir, {{"LC_ALL", "C.UTF-8"}});
    return o.out;
}

// The page in plain ASCII; a failure, and nothing, when groff fails.
std::string ascii_manual()
{
    if (!*REVSTORE_GROFF) {
        // ASSERT_ macros return without a value and so cannot stand in a function that returns a
        // string; the failure is recorded and the empty page tells the caller to stop.
        ADD_FAILURE() << "groff is missing: scripts/deps installs it";
        return "";
    }
    Scratch scratch;
    Outcome o;
    std::string page = rendered_manual(scratch.dir(), "ascii", o);
    EXPECT_EQ(o.status, 0) << o.err;
    return o.status == 0 ? page : "";
}

TEST(Manual, RendersWithoutWarnings)
{
    ASSERT_STRNE(REVSTORE_GROFF, "") << "groff is missing: scripts/deps installs it";
    Scratch scratch;
    Outcome o;
    std::string page = rendered_manual(scratch.dir(), "utf8", o);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.err, "");
    EXPECT_TRUE(std::regex_search(page, std::regex("revstore +- +keep +the +CRL +database")))
        << page;
}

// man-db's index of the page, as apropos searches it, in a manual tree of
// its own: the word that one looking for the tool would try finds it.
// Without man-db, the NAME line that mandb would index holds the word.
TEST(Manual, FoundByAproposRevocation)
{
    const std::string page = slurp(REVSTORE_SOURCE_DIR "/revstore.1");
    const std::regex name_line("\\.SH NAME\n(revstore \\\\- [^\n]*)\n");
    std::smatch name;
    ASSERT_TRUE(std::regex_search(page, name, name_line)) << page.substr(0, 300);
    EXPECT_NE(name[1].str().find("revocation"), std::string::npos) << name[1];
    if (!*REVSTORE_MANDB || !*REVSTORE_APROPOS)
        GTEST_SKIP() << "man-db is missing (scripts/test installs it): the NAME line only";
    Scratch scratch;
    fs::create_directories(scratch.dir() / "man1");
    fs::copy_file(REVSTORE_SOURCE_DIR "/revstore.1", scratch.dir() / "man1/revstore.1");
    Outcome o = spawn({REVSTORE_MANDB, "-q", "-c", scratch.dir().string()}, scratch.dir());
    ASSERT_EQ(o.status, 0) << o.out << o.err;
    o = spawn({REVSTORE_APROPOS, "-M", scratch.dir().string(), "revocation"}, scratch.dir(),
              {{"LC_ALL", "C"}});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out.rfind("revstore (1) ", 0), 0u) << o.out;
}

TEST(Manual, DescribesEveryOption)
{
    const std::string page = ascii_manual();
    ASSERT_NE(page, "");
    // Headings stand at the left margin on lines of their own. Cutting out the part between these
    // two keeps an option mentioned in another section from counting as described.
    size_t from = page.find("\nOPTIONS\n"), to = page.find("\nPATTERNS\n");
    // These have to be fatal: substr would throw if the first heading were missing.
    ASSERT_NE(from, std::string::npos);
    ASSERT_NE(to, std::string::npos);
    std::string options = page.substr(from, to - from);
    // The letters of the tool's option string, each as an entry's tag.
    for (char letter : std::string("h?dvlaref:i:o:")) {
        // In an option string a colon says that the letter before it takes an argument; it is no
        // option itself.
        if (letter == ':')
            continue;
        // An unescaped "?" would make the hyphen optional instead of matching a question mark.
        std::string tag = letter == '?' ? "-\\?" : std::string("-") + letter;
        // An entry starts at an indentation of seven blanks and may list other letters first: in a
        // line "-h, -?" the group takes up "-h, " and the tag matches "-?". The last class demands
        // that the tag ends there.
        std::regex entry("\n {7}(-[a-z?], )*" + tag + "[ ,\n]");
        EXPECT_TRUE(std::regex_search(options, entry)) << letter;
    }
    for (const char *name : {"list", "add", "extract", "remove", "debug", "verbose",
                             "format=", "input=", "output=", "help", "version"}) {
        // The long name may follow a short one, with or without its argument: both "-l, --list"
        // and "-f format, --format=format" fit. For a name ending in "=" the closing letter is the
        // start of the argument.
        std::regex entry("\n {7}(-[a-z?]( [a-z]+)?, )?--" + std::string(name) + "[a-z ,\n]");
        EXPECT_TRUE(std::regex_search(options, entry)) << name;
    }
}

// The text of a section of the rendered page, from its heading to the next.
std::string section(const std::string &page, const std::string &heading)
{
    // A heading that is not found gives an empty string, which the callers turn into a fatal
    // failure.
    size_t from = page.find("\n" + heading + "\n");
    if (from == std::string::npos)
        return "";
    // The search starts behind the heading's own line, the 2 being the newlines around it. Body
    // text is indented, so the first capital directly after a newline opens the next section;
    // capitals elsewhere are passed over by the loop. The last section runs to the end of the
    // page.
    size_t to = page.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ", from + heading.size() + 2);
    while (to != std::string::npos && page[to - 1] != '\n')
        to = page.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ", to + 1);
    return page.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

// Whether word stands in text between blanks, brackets, bars or "=".
bool has_word(const std::string &text, const std::string &word)
{
    const std::string edges = " \n[]|=,";
    // A hit inside a longer word does not end the search. For "-l" in "--list [-l]" the first hit
    // follows a hyphen and is rejected, the second stands between brackets and counts.
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        size_t end = at + word.size();
        if ((at == 0 || edges.find(text[at - 1]) != std::string::npos) &&
            (end == text.size() || edges.find(text[end]) != std::string::npos))
            return true;
    }
    return false;
}

// The synopsis names every option of the help, by its short name where it
// has one; the exit status, every operation; the files, the store and the
// units that the package ships.
TEST(Manual, SynopsisExitStatusAndFilesAreComplete)
{
    const std::string page = ascii_manual();
    ASSERT_NE(page, "");
    const std::string synopsis = section(page, "SYNOPSIS");
    const std::string exit_status = section(page, "EXIT STATUS");
    const std::string files = section(page, "FILES");
    ASSERT_NE(synopsis, "");
    ASSERT_NE(exit_status, "");
    ASSERT_NE(files, "");

    ts::TempStore store;
    const std::string help = ts::run(store, {"--help"}).out;
    // The two patterns exclude each other by indentation: two blanks before a row with a short
    // name, six before one that has just a long name. Group 1 is the name to look for in either
    // case, so "  -l, --list" is looked up as "-l".
    const std::regex row("^  (-[^ ,]+)(, (-[^ ,]+))?(, (--[a-z-]+))?");
    const std::regex long_row("^      (--[a-z-]+)");
    bool operations = false;
    size_t rows = 0;
    for (const std::string &line : ts::lines_of(help)) {
        // A heading switches the flag and other lines leave it as it was, so each row belongs to
        // the heading last seen.
        if (line.rfind("Operations", 0) == 0 || line.rfind("Options", 0) == 0)
            operations = line.rfind("Operations", 0) == 0;
        if (line.rfind("Patterns", 0) == 0)
            break;
        std::smatch m;
        std::string name;
        if (std::regex_search(line, m, row))
            name = m[1];
        else if (std::regex_search(line, m, long_row))
            name = m[1];
        else
            continue;
        ++rows;
        EXPECT_TRUE(has_word(synopsis, name)) << name << synopsis;
        if (operations) {
            // The newline and the seven blanks demand an entry of its own; a mention within a
            // sentence is not enough.
            EXPECT_NE(exit_status.find("\n       " + name), std::string::npos)
                << name << exit_status;
        }
    }
    // Guards the loop itself: if the layout of the help changed and no row matched, the checks
    // above would all be skipped and the test would pass.
    EXPECT_GE(rows, 15u) << help;
    // The loop takes a single name from each row, so both spellings of the help option are looked
    // up here.
    for (const char *tag : {"-h", "--help"})
        EXPECT_NE(exit_status.find(std::string("\n       ") + tag), std::string::npos) << tag;
    for (const char *path : {"/var/lib/certlib/", "/var/lib/certlib/crls/",
                             "/var/lib/certlib/certs/",
                             "/usr/lib/systemd/system/revstore-refresh.timer",
                             "/usr/lib/systemd/system/revstore-refresh.service"})
        EXPECT_TRUE(has_word(files, path)) << path << files;
}

TEST(Manual, PointsToTheOpenSslPages)
{
    const std::string page = ascii_manual();
    // The expected text includes the line break after the last page, so an additional reference
    // fails. On failure the end of the page is printed; the comparison keeps the unsigned
    // subtraction from wrapping for a page shorter than 400 characters.
    EXPECT_NE(page.find("\nSEE ALSO\n       openssl-crl(1), openssl-verify(1), openssl-rehash(1)\n"),
              std::string::npos)
        << page.substr(page.size() > 400 ? page.size() - 400 : 0);
}

// The words of a command line as bash hands them to a completion function
// (COMP_WORDS): split at blanks outside quotes, and at each run of the
// other characters of COMP_WORDBREAKS, which is a word of its own
// ("--format=p" is "--format", "=", "p").  A line that ends in a blank
// ends in an empty word.
std::vector<std::string> comp_words(const std::string &line)
{
    const std::string breaks = "=:;|&(<>";
    std::vector<std::string> words;
    std::string word;
    // in_word says that word holds something not yet stored, word_breaks whether that is a run of
    // break characters.
    bool in_word = false, word_breaks = false;
    char quote = 0;
    for (size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        // Inside quotes blanks and break characters are ordinary text, and the quotes stay in the
        // word. A quote that is not closed reaches to the end of the line, as it does while the
        // user is still typing.
        if (quote) {
            word += c;
            if (c == quote)
                quote = 0;
            continue;
        }
        if (c == ' ' || c == '\t') {
            // Several blanks in a row store nothing, since the first one has cleared the flag.
            if (in_word)
                words.push_back(word);
            word.clear();
            in_word = false;
            continue;
        }
        bool is_break = breaks.find(c) != std::string::npos;
        // A change between ordinary and break characters ends the word. In "--format=p" the "="
        // stores "--format" and the "p" stores "=", while "==" stays together because the kind
        // does not change.
        if (in_word && is_break != word_breaks) {
            words.push_back(word);
            word.clear();
        }
        if (c == '\'' || c == '"')
            quote = c;
        // Appends the backslash and moves on, so the character after it is added without being
        // tested: "CN\=x" remains one word. A backslash at the very end is added like any other
        // character.
        if (c == '\\' && i + 1 < line.size())
            word += line[i++];
        word += line[i];
        in_word = true;
        word_breaks = is_break;
    }
    // The result thus has at least one word, and the last one is the word under the cursor, on
    // which complete() relies.
    words.push_back(in_word ? word : "");
    return words;
}

// Completion as bash asks for it, the cursor at the end of the line: the
// replies, run in dir (for file names).
std::vector<std::string> complete(const ts::TempStore &store, const fs::path &dir,
                                  const std::string &line)
{
    const std::vector<std::string> words = comp_words(line);
    // With bash -c the first argument after the script is $0, here the completion file, and the
    // next is $1, the line. After the shift "$@" holds just the words, so $# - 1 is the index of
    // the last one. The two options keep the user's startup files from changing the result.
    std::vector<std::string> argv = {
        REVSTORE_BASH, "--norc", "--noprofile", "-c",
        "source \"$0\" && COMP_LINE=$1 && COMP_POINT=${#COMP_LINE} && shift && "
        "COMP_WORDS=(\"$@\") && COMP_CWORD=$(($# - 1)) && _revstore && "
        "printf '%s\\n' ${#COMPREPLY[@]} \"${COMPREPLY[@]}\"",
        REVSTORE_SOURCE_DIR "/completion/revstore", line};
    argv.insert(argv.end(), words.begin(), words.end());
    // The slots come from this store through CERTLIB_DIR, the file names from dir as the working
    // directory.
    Outcome o = spawn(argv, dir, {{"CERTLIB_DIR", store.root().string()}});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err, "");
    // The count of the replies first, so that an empty reply shows.
    std::vector<std::string> reply = ts::lines_of(o.out);
    // Two replies print "2" and two more lines, three in all. A reply with a newline in it would
    // make the numbers disagree and is caught here, not mistaken for two replies.
    if (reply.empty() || reply.front() != std::to_string(reply.size() - 1)) {
        ADD_FAILURE() << o.out;
        return {};
    }
    reply.erase(reply.begin());
    return reply;
}

// Tests the helper and not the tool: the completion cases below mean something just as long as
// their lines are split as bash would do it.
TEST(Completion, WordsSplitAsBashSplitsThem)
{
    using W = std::vector<std::string>;
    EXPECT_EQ(comp_words("revstore --format=p"), (W{"revstore", "--format", "=", "p"}));
    EXPECT_EQ(comp_words("revstore -l VERIFIED="), (W{"revstore", "-l", "VERIFIED", "="}));
    EXPECT_EQ(comp_words("revstore --input=file:///tm"),
              (W{"revstore", "--input", "=", "file", ":", "///tm"}));
    EXPECT_EQ(comp_words("revstore -l a==b"), (W{"revstore", "-l", "a", "==", "b"}));
    EXPECT_EQ(comp_words("revstore -l 'CN=Ex"), (W{"revstore", "-l", "'CN=Ex"}));
    EXPECT_EQ(comp_words("revstore -l CN\\=x"), (W{"revstore", "-l", "CN\\=x"}));
    EXPECT_EQ(comp_words("revstore -e -f "), (W{"revstore", "-e", "-f", ""}));
}

TEST(Completion, OptionsValuesFilesSlotsAndKeys)
{
    ASSERT_STRNE(REVSTORE_BASH, "");
    ts::TempStore store;
    for (const char *slot : {"10", "0", "2", "notes"})
        store.put_crl(slot, "x");
    Scratch cwd;
    for (const char *file : {"new.crl", "newer.pem", "hashes.txt"})
        std::ofstream(cwd.dir() / file) << "x";
    fs::create_directory(cwd.dir() / "hashed");

    // Every long option of the help, in its order, "=" after those that
    // take a value.
    std::vector<std::string> long_options;
    const std::regex shown("^  (-., |    )(--[a-z-]+)(=?)");
    for (const std::string &line : ts::lines_of(ts::run(store, {"--help"}).out)) {
        std::smatch m;
        if (std::regex_search(line, m, shown))
            long_options.push_back(m[2].str() + m[3].str());
    }
    ASSERT_GE(long_options.size(), 10u);

    const std::vector<std::string> options = {"-l", "-a", "-e", "-r", "-h", "-?",
                                              "-d", "-v", "-f", "-i", "-o"};
    const std::vector<std::string> slots = {"0", "2", "10"};
    const std::vector<std::string> files = {"new.crl", "newer.pem"};
    struct Case {
        std::string line;
        std::vector<std::string> reply;
    } cases[] = {
        {"revstore ", options},
        {"revstore -l -", options},
        {"revstore -e -f ", {"pem", "ber"}},
        {"revstore -ef b", {"ber"}},
        {"revstore -e -fpem ", slots},
        {"revstore -e ", slots},
        {"revstore -dr 1", {"10"}},
        {"revstore -r !", {"!0", "!2", "!10"}},
        {"revstore -v -l 3 ", slots},
        {"revstore -l 3 -", {}},                 // options have ended
        {"revstore -l -- ", slots},
        {"revstore -a ", options},               // adding takes no pattern
        {"revstore -l -a ", options},            // and goes before listing
        {"revstore -l VER", {"VERIFIED=yes", "VERIFIED=no", "VERIFIED=unknown"}},
        {"revstore -r !D", {"!DNS=", "!DUE=", "!DELTA=yes", "!DELTA=no"}},
        {"revstore -l -i new.crl SU", {"SUBJECT=", "SUPERSEDED=yes", "SUPERSEDED=no"}},
        {"revstore -l SE", {"SERIAL="}},
        {"revstore --", long_options},
        {"revstore --st", {"--status"}},
        {"revstore --status ", {}},              // certificates have no slots
        {"revstore --status EM", {"EMAIL="}},
        {"revstore --status -i x --j", {"--json"}},
        {"revstore --status -l ", {}},           // it goes before listing
        {"revstore --refresh ", {}},             // certificates have no slots
        {"revstore --refresh SU", {"SUBJECT=", "SUPERSEDED=yes", "SUPERSEDED=no"}},
        {"revstore --timeout 5 --refresh --j", {"--json"}},
        {"revstore --ex", {"--extract", "--export-hashed="}},
        {"revstore --list --j", {"--json"}},
        {"revstore --extract --format ", {"pem", "ber"}},
        {"revstore --remove ", slots},
        {"revstore --export-hashed hashed !1", {"!10"}},
        {"revstore --json -l EX", {"EXPIRED=yes", "EXPIRED=no"}},
        // After "=", where bash splits the word: what follows it.
        {"revstore -l VERIFIED=", {"yes", "no", "unknown"}},
        {"revstore -l VERIFIED=u", {"unknown"}},
        {"revstore -r !SUPERSEDED=", {"yes", "no"}},
        {"revstore -l EXPIRED=n", {"no"}},
        {"revstore -e DELTA=", {"yes", "no"}},
        {"revstore --refresh DELTA=y", {"yes"}},
        {"revstore -l SLOT=", slots},
        {"revstore -r !SLOT=1", {"10"}},
        {"revstore --refresh SLOT=", {}},
        {"revstore -l SERIAL=", {}},              // a value of the user's
        {"revstore -l 'CN=Ex", {}},              // quoted: one word
        {"revstore --extract --format=", {"pem", "ber"}},
        {"revstore --extract --format=b", {"ber"}},
        {"revstore -e --form=p", {"pem"}},       // getopt's abbreviation
        {"revstore -e --format=pem ", slots},
        {"revstore -a --input=ne", files},
        {"revstore -a --in=ne", files},
        {"revstore -a -i ne", files},
        {"revstore -e --output=ne", files},
        {"revstore --export-hashed=ha", {"hashed"}},
        {"revstore --export-hashed=hashed !1", {"!10"}},
        {"revstore --export-hashed=hashed -l VERIFIED=n", {"no"}},
        {"revstore --timeout=", {}},
        {"revstore --timeout=5 --refresh --j", {"--json"}},
        {"revstore --tolerance=", {}},
        {"revstore --tolerance 2h --refresh --j", {"--json"}},
        {"revstore --t", {"--timeout=", "--tolerance="}},
        {"revstore --json=", {}},
        {"revstore --export-hashed=out --w", {"--with-certificates"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(complete(store, cwd.dir(), c.line), c.reply) << "'" << c.line << "'";
}

// The owner, group and mode of a file, the owner and group by their names
// in the passwd and group files of a scratch system.
std::string owned(const fs::path &sys, const fs::path &file)
{
    struct stat st {};
    if (lstat(file.c_str(), &st) != 0)
        return "missing";
    auto name_of = [&](const char *table, unsigned id) {
        if (id == 0)
            return std::string("root");
        std::ifstream in(sys / "etc" / table);
        for (std::string line; std::getline(in, line);) {
            std::smatch m;
            if (std::regex_match(line, m, std::regex("([^:]*):[^:]*:([0-9]+):.*")) &&
                m[2] == std::to_string(id))
                return m[1].str();
        }
        return std::to_string(id);
    };
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", unsigned(st.st_mode & 07777));
    return name_of("passwd", st.st_uid) + ":" + name_of("group", st.st_gid) + " " + mode;
}

// The symbolic links under a directory, each with where it leads.
std::map<std::string, std::string> links_under(const fs::path &dir)
{
    std::map<std::string, std::string> links;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        if (it->is_symlink())
            links[it->path().lexically_relative(dir).string()] = fs::read_symlink(it->path()).string();
    return links;
}

// Installed into a scratch system of its own, its maintainer scripts run
// outside a chroot under DPKG_ROOT as dpkg runs them for such a system:
// the refresh's user and the store made, an administrator's enabling of
// the timer kept on an upgrade, the units masked on remove, and no link of
// theirs left by purge; the store kept with what it holds throughout, and
// not a warning of dpkg's.  The store's owners need root.
void installed_into_scratch_system(const fs::path &dir, const std::string &deb)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "the maintainer scripts give crls/ to the refresh's user, which "
                        "needs root";
    }
    if (!REVSTORE_MAINTAINER_TOOLS) {
        GTEST_SKIP() << "systemd-sysusers, systemd-tmpfiles or deb-systemd-helper is "
                        "missing (scripts/test installs systemd)";
    }
    const fs::path sys = dir / "system";
    fs::create_directories(sys / "var/lib/dpkg/info");
    fs::create_directories(sys / "var/lib/dpkg/updates");
    fs::create_directories(sys / "etc");
    std::ofstream(sys / "var/lib/dpkg/status").flush();
    auto dpkg = [&](const std::vector<std::string> &args) {
        std::vector<std::string> argv = {REVSTORE_DPKG, "--root=" + sys.string(),
                                         "--force-depends", "--force-not-root",
                                         "--force-script-chrootless", "--log=/dev/null"};
        argv.insert(argv.end(), args.begin(), args.end());
        Outcome o = spawn(argv, dir);
        EXPECT_EQ(o.err.find("warning"), std::string::npos) << o.err;
        return o;
    };
    const fs::path installed = sys / "var/lib/certlib";
    Outcome o = dpkg({"--install", deb});
    ASSERT_EQ(o.status, 0) << o.out << o.err;
    EXPECT_TRUE(std::regex_search(slurp(sys / "etc/passwd"),
                                  std::regex("(^|\n)revstore:x:[0-9]+:[0-9]+:[^:\n]*:"
                                             "/nonexistent:/usr/sbin/nologin\n")))
        << slurp(sys / "etc/passwd");
    const std::map<std::string, std::string> store = {
        {"", "root:revstore 1775"},
        {"certs", "root:root 0755"},
        {"crls", "revstore:revstore 0755"},
        {"export", "revstore:revstore 0755"}};
    auto store_owners = [&] {
        std::map<std::string, std::string> seen;
        for (const auto &[name, expected] : store)
            seen[name] = owned(sys, name.empty() ? installed : installed / name);
        return seen;
    };
    EXPECT_EQ(store_owners(), store);
    EXPECT_EQ(links_under(sys / "etc/systemd"), (std::map<std::string, std::string>{}));

    std::ofstream(installed / "crls/0") << "a CRL";
    std::ofstream(installed / "certs/ca.pem") << "a certificate";
    auto store_kept = [&](const char *step) {
        EXPECT_EQ(slurp(installed / "crls/0"), "a CRL") << step;
        EXPECT_EQ(slurp(installed / "certs/ca.pem"), "a certificate") << step;
        EXPECT_EQ(store_owners(), store) << step;
    };
    // Enabled as systemctl enables it, which is what deb-systemd-helper
    // recorded.
    const std::string wants = "system/timers.target.wants/revstore-refresh.timer";
    const std::string unit = "/usr/lib/systemd/system/revstore-refresh.timer";
    fs::create_directories((sys / "etc/systemd" / wants).parent_path());
    fs::create_symlink(unit, sys / "etc/systemd" / wants);

    o = dpkg({"--install", deb});
    EXPECT_EQ(o.status, 0) << o.out << o.err;
    store_kept("upgrade");
    EXPECT_EQ(links_under(sys / "etc/systemd"), (std::map<std::string, std::string>{{wants, unit}}));
    o = dpkg({"--remove", "revstore"});
    EXPECT_EQ(o.status, 0) << o.out << o.err;
    EXPECT_FALSE(fs::exists(sys / "usr/bin/revstore"));
    store_kept("remove");
    EXPECT_EQ(links_under(sys / "etc/systemd"),
              (std::map<std::string, std::string>{
                  {wants, unit},
                  {"system/revstore-refresh.timer", "/dev/null"},
                  {"system/revstore-refresh.service", "/dev/null"}}));
    o = dpkg({"--purge", "revstore"});
    EXPECT_EQ(o.status, 0) << o.out << o.err;
    store_kept("purge");
    EXPECT_EQ(links_under(sys / "etc/systemd"), (std::map<std::string, std::string>{}));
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

    // The default store is the maintainer scripts' (below): dpkg owns
    // none of it, so that it has nothing to say of a filled store on
    // remove and purge.
    o = spawn({REVSTORE_DPKG_DEB, "--contents", deb}, scratch.dir());
    ASSERT_EQ(o.status, 0) << o.err;
    std::map<std::string, std::string> store_entries;
    const std::regex entry("([-dlrwxsStT]{10}) (\\S+) +[0-9]+ \\S+ \\S+ \\./(var/lib/certlib/.*)");
    for (const std::string &line : ts::lines_of(o.out)) {
        std::smatch m;
        if (std::regex_match(line, m, entry))
            store_entries[m[3]] = m[1].str() + " " + m[2].str();
    }
    EXPECT_EQ(store_entries, (std::map<std::string, std::string>{})) << o.out;
    const fs::path control = scratch.dir() / "control";
    o = spawn({REVSTORE_DPKG_DEB, "--control", deb, control.string()}, scratch.dir());
    ASSERT_EQ(o.status, 0) << o.err;
    std::set<std::string> control_files;
    for (const auto &e : fs::directory_iterator(control))
        control_files.insert(e.path().filename().string());
    EXPECT_EQ(control_files,
              (std::set<std::string>{"control", "md5sums", "postinst", "prerm", "postrm"}));

    o = spawn({REVSTORE_DPKG, "-x", deb, root.string()}, scratch.dir());
    ASSERT_EQ(o.status, 0) << o.err;
    const fs::path units = root / "usr/lib/systemd/system";
    for (const char *file : {"usr/bin/revstore", "usr/share/man/man1/revstore.1.gz",
                             "usr/share/bash-completion/completions/revstore",
                             "usr/share/locale/de/LC_MESSAGES/VELK_OST_OSCMD.mo",
                             "usr/share/doc/revstore/changelog.gz",
                             "usr/share/doc/revstore/copyright",
                             "usr/lib/systemd/system/revstore-refresh.service",
                             "usr/lib/systemd/system/revstore-refresh.timer",
                             "usr/lib/systemd/system/revstore-reload@.path",
                             "usr/lib/systemd/system/revstore-reload@.service",
                             "usr/lib/sysusers.d/revstore.conf",
                             "usr/lib/tmpfiles.d/revstore.conf"})
        EXPECT_TRUE(fs::is_regular_file(root / file)) << file;

    // Apache-2.0 in the machine-readable format, its text where Debian
    // keeps it.
    const std::string copyright = slurp(root / "usr/share/doc/revstore/copyright");
    EXPECT_EQ(copyright.rfind("Format: https://www.debian.org/doc/packaging-manuals/"
                              "copyright-format/1.0/\n", 0), 0u) << copyright;
    EXPECT_NE(copyright.find("\nFiles: *\n"), std::string::npos) << copyright;
    EXPECT_NE(copyright.find("\nLicense: Apache-2.0\n"), std::string::npos) << copyright;
    EXPECT_NE(copyright.find("/usr/share/common-licenses/Apache-2.0"), std::string::npos)
        << copyright;
    EXPECT_NE(slurp(REVSTORE_SOURCE_DIR "/LICENSE").find("SPDX-License-Identifier: Apache-2.0"),
              std::string::npos);

    // The service runs the packaged binary; every unit passes systemd's own
    // check (the templates as the instance of a server), the service
    // pointed at the unpacked binary and the manual page that all name
    // found in the package; the service's sandbox rates 2.0 or less in
    // systemd's exposure scale, where 10 is an unprotected root service.
    const std::string service = slurp(units / "revstore-refresh.service");
    EXPECT_NE(service.find("\nExecStart=/usr/bin/revstore --refresh\n"), std::string::npos)
        << service;
    if (*REVSTORE_SYSTEMD_ANALYZE) {
        const fs::path checked = scratch.dir() / "units";
        fs::create_directories(checked);
        std::string local = service;
        local.replace(local.find("=/usr/bin/revstore"), 18, "=" + (root / "usr/bin/revstore").string());
        std::ofstream(checked / "revstore-refresh.service") << local;
        fs::copy_file(units / "revstore-refresh.timer", checked / "revstore-refresh.timer");
        for (const char *kind : {".path", ".service"})
            fs::copy_file(units / ("revstore-reload@" + std::string(kind)),
                          checked / ("revstore-reload@nginx" + std::string(kind)));
        std::vector<std::string> verify = {REVSTORE_SYSTEMD_ANALYZE, "verify"};
        if (!*REVSTORE_MAN)
            verify.push_back("--man=no");
        for (const auto &e : fs::directory_iterator(checked))
            verify.push_back(e.path().string());
        o = spawn(verify, scratch.dir(), {{"MANPATH", (root / "usr/share/man").string()}});
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(o.out + o.err, "");

        o = spawn({REVSTORE_SYSTEMD_ANALYZE, "security", "--offline=yes", "--threshold=20",
                   (checked / "revstore-refresh.service").string()},
                  scratch.dir());
        EXPECT_EQ(o.status, 0) << o.out << o.err;
        std::smatch level;
        EXPECT_TRUE(std::regex_search(o.out, level,
                                      std::regex("Overall exposure level for "
                                                 "revstore-refresh\\.service: [0-9.]+ OK")))
            << o.out << o.err;
    }
    o = spawn({REVSTORE_GZIP, "-dc", (root / "usr/share/man/man1/revstore.1.gz").string()},
              scratch.dir());
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, slurp(REVSTORE_SOURCE_DIR "/revstore.1"));

    // Not a tag, pedantic and informational ones included, but the sections
    // that a strip without debhelper leaves (and, of a build that is not
    // fortified, that it is not).
    if (*REVSTORE_LINTIAN) {
        std::set<std::string> expected = {"binary-has-unneeded-section"};
        if (!REVSTORE_FORTIFIED)
            expected.insert("hardening-no-fortify-functions");
        o = spawn({REVSTORE_LINTIAN, "-I", "--pedantic", "--tag-display-limit", "0", deb},
                  scratch.dir());
        const std::regex tag_line("[A-Z]: revstore: (\\S+)( .*)?");
        for (const std::string &line : ts::lines_of(o.out + o.err)) {
            std::smatch m;
            if (std::regex_match(line, m, tag_line)) {
                EXPECT_TRUE(expected.count(m[1])) << line;
            }
        }
    }

    installed_into_scratch_system(scratch.dir(), deb);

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
