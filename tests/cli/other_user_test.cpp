// Another user against root's runs: links planted in a directory that
// everybody may write, in the store and in an export's way; scratch files
// of killed runs beside another user's; what the URL list and the
// certificate cache let others see.  The other user is nobody, switched to
// with setpriv; the runs are root's.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/http_server.h"
#include "tests/support/material.h"
#include "tests/support/run.h"

namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path &p)
{
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

void write(const fs::path &p, const std::string &bytes)
{
    std::ofstream(p, std::ios::binary) << bytes;
}

// Runs a command line of sh as nobody; its output and status.
ts::Result as_nobody(const std::string &command)
{
    return ts::shell("setpriv --reuid=nobody --regid=nogroup --clear-groups sh -c '" + command +
                     "' 2>&1");
}

uid_t owner_of(const fs::path &p)
{
    struct stat st {};
    lstat(p.c_str(), &st);
    return st.st_uid;
}

const char other_link[] =
    "a symbolic link of another user in a directory that everybody may write; not followed";
const char foreign_way[] = "a symbolic link on the way is another user's; not followed";

// A store whose root everybody may pass, a sticky directory in it that
// everybody may write (as /tmp), and root's files elsewhere in it.
class OtherUser : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (geteuid() != 0 || as_nobody("true").status != 0)
            GTEST_SKIP() << "needs root and setpriv: another user's links against root's runs";
        fs::permissions(store.root(), fs::perms(0755));
        fs::create_directory(shared);
        fs::permissions(shared, fs::perms(01777));
        fs::create_directory(etc);
        write(etc / "victim", "precious");
        ts::CrlSpec spec;
        spec.issuer = {{"CN", "Example CA"}};
        crl = ts::make_crl_der(spec);
        store.put_crl("0", crl);
    }

    void nobody(const std::string &command)
    {
        const ts::Result r = as_nobody(command);
        ASSERT_EQ(r.status, 0) << command << ": " << r.out;
    }

    ts::TempStore store;
    fs::path shared = store.root() / "tmp";
    fs::path etc = store.root() / "etc";
    ts::Bytes crl;
};

// -o follows a link in the shared directory only where the kernel's
// protected_symlinks rule would: the caller's own, or the directory
// owner's; another user's is refused, also a dangling one and one to a
// directory on the way, and nothing is written where it leads.
TEST_F(OtherUser, OutputNeverFollowsAnotherUsersLinkInASharedDirectory)
{
    const fs::path nobodys = shared / "nobodys";  // a sticky directory of nobody's
    nobody("mkdir \"" + nobodys.string() + "\" && chmod 1777 \"" + nobodys.string() + "\"");
    const std::string pem = ts::to_pem(crl, "X509 CRL");
    const struct {
        const char *what;
        std::string plant;   // as nobody, "" for none
        fs::path link_by_root;
        fs::path out;
        fs::path lands;      // where the CRL would land
        bool written;
    } cases[] = {
        {"another user's link to root's file", "ln -s \"" + (etc / "victim").string() + "\" \"" +
             (shared / "a.pem").string() + "\"",
         {}, shared / "a.pem", etc / "victim", false},
        {"a dangling one, where root would create a file",
         "ln -s \"" + (etc / "nologin").string() + "\" \"" + (shared / "b.pem").string() + "\"", {},
         shared / "b.pem", etc / "nologin", false},
        {"another user's link to root's directory, on the way",
         "ln -s \"" + etc.string() + "\" \"" + (shared / "d").string() + "\"", {},
         shared / "d" / "x.pem", etc / "x.pem", false},
        {"root's own link", "", shared / "own.pem", shared / "own.pem", etc / "own", true},
        {"the directory owner's link",
         "ln -s \"" + (etc / "owners").string() + "\" \"" + (nobodys / "c.pem").string() + "\"", {},
         nobodys / "c.pem", etc / "owners", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.plant.empty())
            nobody(c.plant);
        if (!c.link_by_root.empty())
            fs::create_symlink(c.lands, c.link_by_root);
        const std::string before = fs::exists(c.lands) ? slurp(c.lands) : "<none>";
        ts::Result r = ts::run(store, {"-e", "-o", c.out.string(), "0"});
        EXPECT_EQ(r.out, "");
        if (c.written) {
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(slurp(c.lands), pem);
        } else {
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, "Failure to extract PEM format.\nrevstore: cannot write " +
                                 c.out.string() + ": " + other_link + "\n");
            EXPECT_EQ(fs::exists(c.lands) ? slurp(c.lands) : "<none>", before);
        }
    }
    EXPECT_EQ(slurp(etc / "victim"), "precious");
    EXPECT_TRUE(fs::is_symlink(shared / "a.pem"));
}

// --export-hashed works on no directory that another user's link leads to,
// in a shared directory or in that user's own; root's own link it follows.
TEST_F(OtherUser, AnExportNeverWorksThroughAnotherUsersDirectoryLink)
{
    const fs::path target = etc / "hashed";
    fs::create_directory(target);
    // What an export without a record would take for an earlier export's.
    write(target / "0123abcd.r0", "root's");
    const fs::path own_dir = store.root() / "nobodys-own";
    fs::create_directory(own_dir);
    ASSERT_EQ(chown(own_dir.c_str(), 65534, 65534), 0);
    nobody("ln -s \"" + target.string() + "\" \"" + (shared / "hashed").string() + "\"");
    nobody("ln -s \"" + target.string() + "\" \"" + (own_dir / "hashed").string() + "\"");
    for (const fs::path &dir : {shared / "hashed", own_dir / "hashed", own_dir / "hashed" / "sub"}) {
        SCOPED_TRACE(dir);
        ts::Result r = ts::run(store, {"--export-hashed", dir.string()});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "revstore: cannot write " + dir.string() + ": " + foreign_way + "\n");
        EXPECT_EQ(ts::names_in(target), std::vector<std::string>{"0123abcd.r0"});
    }
    fs::create_symlink(target, store.root() / "roots-link");
    ts::Result r = ts::run(store, {"--export-hashed", (store.root() / "roots-link").string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ts::names_in(target).size(), 2u);  // the CRL and the record
}

// The scratch files that killed -e -o runs left are swept by the next run
// into the directory: root's own, of the scratch names' form, that no live
// run holds; another user's, and every other name, stay.
TEST_F(OtherUser, TheNextRunSweepsOnlyTheCallersScratchFilesOfDeadRuns)
{
    const std::string hex = "0123456789abcdef";
    const fs::path dead = shared / (".crls.pem." + hex), dead_other = shared / (".other.pem." + hex);
    const fs::path live = shared / (".crls.pem." + std::string(16, 'a'));
    write(dead, "a part of a CRL");
    write(dead_other, "a part of another file's CRL");
    write(live, "a run that still writes");
    const int held = open(live.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    // Not of the form, or not root's, or not a file.
    const std::vector<fs::path> kept = {
        live,
        shared / (".crls.pem." + hex.substr(1)),
        shared / (".crls.pem." + std::string(16, 'A')),
        shared / ("crls.pem." + hex),
        shared / (".nobodys.pem." + hex),
        shared / (".link.pem." + hex),
    };
    for (size_t i = 1; i < 4; i++)
        write(kept[i], "not a scratch file");
    nobody("echo mine > \"" + kept[4].string() + "\"");
    fs::create_symlink(etc / "victim", kept[5]);

    ts::Result r = ts::run(store, {"-e", "-o", (shared / "crls.pem").string(), "0"});
    close(held);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(fs::exists(dead));
    EXPECT_FALSE(fs::exists(dead_other));
    for (const fs::path &p : kept)
        EXPECT_TRUE(fs::is_symlink(p) || fs::exists(p)) << p;
    EXPECT_EQ(owner_of(kept[4]), 65534u);
    EXPECT_EQ(slurp(etc / "victim"), "precious");
    std::vector<std::string> names = ts::names_in(shared);
    EXPECT_EQ(names.size(), kept.size() + 1) << "a scratch file of the run stayed";
}

// The URL list: never read through another user's link (so root's refresh
// prints nothing of the file it leads to), a bad line named by its number
// alone, and a list that holds a password readable by its owner alone.
TEST_F(OtherUser, TheUrlListShowsNothingToOthers)
{
    const fs::path list = store.root() / "refresh-urls";
    write(etc / "shadow", "root:$6$secret:19000:0:99999:7:::\n");
    fs::permissions(etc / "shadow", fs::perms(0600));
    // A store that the other user may write into, as a service user's is.
    fs::permissions(store.root(), fs::perms(0777));
    nobody("ln -s \"" + (etc / "shadow").string() + "\" \"" + list.string() + "\"");
    ts::Result r = ts::run(store, {"--refresh"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "revstore: cannot read " + list.string() + ": " + foreign_way + "\n");

    // Root's own link: read, and its lines named, not shown.
    fs::remove(list);
    fs::create_symlink(etc / "shadow", list);
    r = ts::run(store, {"--refresh"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "revstore: " + list.string() + ":1: not a URL that can be fetched\n");
    EXPECT_EQ(r.err.find("secret"), std::string::npos);
    fs::remove(list);

    ts::CertSpec ca;
    ca.subject = {{"CN", "Example CA"}};
    store.put_cert("ca.pem", ts::to_pem(ts::make_cert_der(ca), "CERTIFICATE"));
    ts::LoopbackServer www;
    www.put("ca.crl", crl);
    const std::string plain = www.url("ca.crl");
    const std::string secret =
        "http://user:pass@127.0.0.1:" + std::to_string(www.port()) + "/ca.crl";
    const struct {
        const char *what;
        std::string before;       // the list's text, "" for none
        std::vector<std::string> args;
        fs::perms after;
    } cases[] = {
        {"a plain URL into a 0644 list", "# mine\n", {"-a", "-i", plain}, fs::perms(0644)},
        {"a password into a 0644 list", "# mine\n", {"-a", "-i", secret}, fs::perms(0600)},
        {"a password into no list", "", {"-a", "-i", secret}, fs::perms(0600)},
        {"a 0644 list with a password, refreshed", secret + "\n", {"--refresh"},
         fs::perms(0600)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(list);
        if (!c.before.empty()) {
            write(list, c.before);
            fs::permissions(list, fs::perms(0644));
        }
        r = ts::run(store, c.args, "", {{"no_proxy", "*"}});
        EXPECT_EQ(r.status, 0) << r.err << r.out;
        EXPECT_EQ(fs::status(list).permissions(), c.after);
        EXPECT_EQ(as_nobody("cat \"" + list.string() + "\" >/dev/null").status == 0,
                  c.after == fs::perms(0644));
    }
}

// Until the files changed long enough ago for the cache to record them.
void settle(const std::vector<fs::path> &files)
{
    std::time_t last = 0;
    for (const fs::path &p : files) {
        struct stat st {};
        stat(p.c_str(), &st);
        last = std::max(last, st.st_ctim.tv_sec);
    }
    while (std::time(nullptr) < last + 3)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

// The certificate cache, which everybody may read, records a certificate
// file that a link leads to only where everybody may go the whole way: a
// link into a directory of mode 0700 is read by root's run but not told of.
TEST_F(OtherUser, TheCertificateCacheTellsNothingOfAPrivateDirectory)
{
    fs::permissions(store.certs(), fs::perms(0755));
    const fs::path hidden = store.root() / "private", open = store.root() / "public";
    for (const fs::path &dir : {hidden, open})
        fs::create_directory(dir);
    fs::permissions(hidden, fs::perms(0700));
    fs::permissions(open, fs::perms(0755));
    std::vector<fs::path> files;
    for (const auto &[dir, name] : {std::pair{hidden, "Private Example CA"},
                                    std::pair{open, "Public Example CA"}}) {
        ts::CertSpec spec;
        spec.subject = {{"CN", name}};
        files.push_back(dir / "ca.pem");
        write(files.back(), ts::to_pem(ts::make_cert_der(spec), "CERTIFICATE"));
        fs::permissions(files.back(), fs::perms(0644));
        fs::create_symlink(files.back(), store.certs() / (dir.filename().string() + ".pem"));
    }
    settle(files);
    for (int run = 0; run < 2; run++) {
        // Through the certificates: no CRL names it.
        ts::Result r = ts::run(store, {"-l", "SUBJECT=Example CA"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "");
    }
    const ts::Result cache =
        as_nobody("cat \"" + (store.certs() / ts::cache_file).string() + "\"");
    ASSERT_EQ(cache.status, 0) << cache.out;
    EXPECT_NE(cache.out.find("Public Example CA"), std::string::npos) << "nothing recorded";
    EXPECT_EQ(cache.out.find("Private Example CA"), std::string::npos);
}

} // namespace
