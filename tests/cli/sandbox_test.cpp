// The refresh as its packaged service runs it: as an unprivileged system
// user that owns crls/ alone, without capabilities, under the service's
// umask and its system-call filter.  Where systemd does not run (a build
// machine, a container), setpriv stands in for User=, NoNewPrivileges=
// and CapabilityBoundingSet=, and tests/support/seccomp_exec for
// SystemCallFilter=, with the system calls that systemd-analyze lists
// for the filter's sets; nobody stands in for the package's user.
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/hang_guard.h"
#include "tests/support/http_server.h"
#include "tests/support/material.h"
#include "tests/support/run.h"

namespace {
namespace fs = std::filesystem;

// The values of a unit's settings, in the order given.
std::map<std::string, std::vector<std::string>> unit_settings(const fs::path &file)
{
    std::map<std::string, std::vector<std::string>> settings;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        size_t eq = line.find('=');
        if (line.empty() || line[0] == '#' || line[0] == '[' || eq == std::string::npos)
            continue;
        settings[line.substr(0, eq)].push_back(line.substr(eq + 1));
    }
    return settings;
}

// The system calls of the sets and names that a SystemCallFilter= allow
// list gives, its nested sets expanded, from systemd-analyze's table.
std::set<std::string> system_calls(const std::vector<std::string> &filter)
{
    const ts::Result table = ts::shell("'" REVSTORE_SYSTEMD_ANALYZE "' syscall-filter");
    std::map<std::string, std::vector<std::string>> sets;
    std::string current;
    for (const std::string &line : ts::lines_of(table.out)) {
        if (line.rfind("@", 0) == 0)
            current = line;
        else if (!current.empty() && line.rfind("    ", 0) == 0 && line[4] != '#')
            sets[current].push_back(line.substr(4));
        else if (line.empty())
            current.clear();
    }
    std::set<std::string> calls, seen;
    std::vector<std::string> todo;
    for (const std::string &value : filter) {
        std::istringstream words(value);
        for (std::string word; words >> word;)
            todo.push_back(word);
    }
    while (!todo.empty()) {
        std::string name = todo.back();
        todo.pop_back();
        if (name.rfind("@", 0) != 0) {
            calls.insert(name);
        } else if (seen.insert(name).second) {
            EXPECT_TRUE(sets.count(name)) << name;
            todo.insert(todo.end(), sets[name].begin(), sets[name].end());
        }
    }
    return calls;
}

ts::Name name_of(const std::string &cn) { return {{"O", "Example Org"}, {"CN", cn}}; }

ts::Bytes crl_numbered(int number)
{
    ts::CrlSpec spec;
    spec.issuer = name_of("Sandbox CA");
    spec.crl_number_hex = std::to_string(number);
    spec.this_update = std::time(nullptr) - 7200 + 600 * number;
    return ts::make_crl_der(spec);
}

std::string owner_and_mode(const fs::path &file)
{
    struct stat st {};
    if (stat(file.c_str(), &st) != 0)
        return "missing";
    const struct passwd *pw = getpwuid(st.st_uid);
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", unsigned(st.st_mode & 07777));
    return std::string(pw ? pw->pw_name : "?") + " " + mode;
}

// The refresh of a store whose crls/ the service's user owns: stored under
// the unit's settings, its CRL and refresh state that user's; root's -a,
// -r and --refresh on the same store beside it, the CRL that root adds and
// the state that root writes given to that user, and the next sandboxed
// refresh reading and replacing them.  Only the filter itself is tried
// beyond that, by a call that it must refuse.
TEST(Sandbox, RefreshRunsAsTheServiceUserUnderItsSystemCallFilter)
{
    if (geteuid() != 0 || !*REVSTORE_SETPRIV || !*REVSTORE_SECCOMP_EXEC ||
        !*REVSTORE_SYSTEMD_ANALYZE || !getpwnam("nobody"))
        GTEST_SKIP() << "needs root, setpriv, libseccomp (scripts/test installs it), "
                        "systemd-analyze and the user nobody";
    ts::HangGuard guard(std::chrono::minutes(2));
    auto unit = unit_settings(REVSTORE_SOURCE_DIR "/packaging/revstore-refresh.service.in");
    ASSERT_EQ(unit["User"], std::vector<std::string>{"revstore"});
    ASSERT_EQ(unit["CapabilityBoundingSet"], std::vector<std::string>{""});
    ASSERT_EQ(unit["NoNewPrivileges"], std::vector<std::string>{"yes"});
    ASSERT_EQ(unit["SystemCallArchitectures"], std::vector<std::string>{"native"});
    ASSERT_EQ(unit["UMask"].size(), 1u);
    ASSERT_FALSE(unit["SystemCallFilter"].empty());
    for (const std::string &value : unit["SystemCallFilter"])
        ASSERT_NE(value.rfind("~", 0), 0u) << "a deny list, which this test does not apply";

    ts::LoopbackServer www;
    ts::TempStore store;
    const std::string url = www.url("a.crl");
    ts::CertSpec ca;
    ca.subject = name_of("Sandbox CA");
    ca.crl_urls = {url};
    store.put_cert("ca.pem", ts::to_pem(ts::make_cert_der(ca), "CERTIFICATE"));
    // As the package makes the store: its directory root's, sticky and
    // writable by the user's group, for the refresh state; crls/ the user's.
    const struct passwd *nobody = getpwnam("nobody");
    ASSERT_EQ(chown(store.root().c_str(), 0, nobody->pw_gid), 0);
    ASSERT_EQ(chmod(store.root().c_str(), 01775), 0);
    ASSERT_EQ(chown(store.crls().c_str(), nobody->pw_uid, nobody->pw_gid), 0);

    // The filter's list beside the store, which passes over other files.
    const fs::path names = store.root() / "system-calls";
    {
        std::ofstream out(names);
        for (const std::string &call : system_calls(unit["SystemCallFilter"]))
            out << call << "\n";
    }
    const std::string sandboxed = "umask " + unit["UMask"][0] +
                                  " && exec '" REVSTORE_SETPRIV "' --reuid=nobody"
                                  " --regid=nogroup --clear-groups --inh-caps=-all"
                                  " --bounding-set=-all --no-new-privs -- '" REVSTORE_SECCOMP_EXEC
                                  "' '" + names.string() + "' ";
    ts::Result probe = ts::shell("(" + sandboxed + "--reboot) 2>/dev/null; echo $?");
    EXPECT_EQ(probe.out, std::to_string(128 + SIGSYS) + "\n");


    // The service's user runs a copy beside the store: the build tree may
    // lie where that user cannot pass (a checkout in a private directory).
    const fs::path bin = store.root() / "revstore";
    fs::copy_file(REVSTORE_BIN, bin);
    fs::permissions(bin, fs::perms(0755));
    // LeakSanitizer stops the process's threads with ptrace(2), which no
    // service's filter allows; the rest of a sanitized build runs as built.
    const std::string env = "env LC_ALL=C no_proxy='*' ASAN_OPTIONS=detect_leaks=0 CERTLIB_DIR='" +
                            store.root().string() + "' '" + bin.string() +
                            "' --refresh --timeout=10";
    const fs::path err = ts::temp_file("", "stderr");
    auto refresh = [&] {
        ts::Result r = ts::shell(sandboxed + "/usr/bin/" + env + " 2>'" + err.string() + "'");
        std::ifstream in(err);
        r.err.assign(std::istreambuf_iterator<char>(in), {});
        return r;
    };

    www.put("a.crl", crl_numbered(1));
    ts::Result r = refresh();
    EXPECT_EQ(r.out, url + ": stored in slot 0\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(owner_and_mode(store.crls() / "0"), "nobody 0644");
    EXPECT_EQ(owner_and_mode(store.root() / "refresh-state"), "nobody 0600");

    // Root's add and remove on the service user's crls/.
    r = ts::run(store, {"-a", "-i", ts::temp_file(crl_numbered(2)).string()});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    r = ts::run(store, {"-r", "0"});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(store.slots(), std::vector<std::string>{"1"});
    EXPECT_EQ(owner_and_mode(store.crls() / "1"), "nobody 0644");
    // Root's refresh believes the user's state and leaves it the user's.
    r = ts::run(store, {"--refresh", "--timeout=10"}, "", {{"no_proxy", "*"}});
    EXPECT_EQ(r.out, url + ": older than the stored CRL\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(owner_and_mode(store.root() / "refresh-state"), "nobody 0600");

    const ts::Bytes third = crl_numbered(3);
    www.put("a.crl", third);
    r = refresh();
    EXPECT_EQ(r.out, url + ": stored in slot 0\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(store.slots(), std::vector<std::string>{"0"});
    EXPECT_EQ(store.read_crl("0"), third);
}

} // namespace
