// What the shipped path unit (revstore-reload@.path) waits for: the
// inotify events of PathChanged= on an export's file or directory.  An
// export of an unchanged store must make none of them, so that no server
// is reloaded for nothing, and an export of a changed one must.  systemd
// starts the unit for an event on the watched path itself; those on the
// directories above it (a scratch file made and removed beside a file)
// only make it look again.
#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/material.h"
#include "tests/support/run.h"

namespace {
namespace fs = std::filesystem;

// The events that systemd watches for PathChanged= on the path itself
// (a file or a directory), with what it watches on those above it apart.
constexpr uint32_t path_changed = IN_DELETE_SELF | IN_MOVE_SELF | IN_ATTRIB | IN_CLOSE_WRITE |
                                  IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;

// Counts the events on the watched paths from construction to count().
class Watch {
public:
    explicit Watch(const std::vector<fs::path> &paths)
        : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        for (const fs::path &p : paths)
            EXPECT_GE(inotify_add_watch(fd_, p.c_str(), path_changed), 0) << p;
    }
    ~Watch() { close(fd_); }
    Watch(const Watch &) = delete;
    Watch &operator=(const Watch &) = delete;

    int count() const
    {
        int events = 0;
        alignas(inotify_event) char buffer[4096];
        for (ssize_t n; (n = read(fd_, buffer, sizeof buffer)) > 0;)
            for (char *p = buffer; p < buffer + n;) {
                const auto *e = reinterpret_cast<const inotify_event *>(p);
                events += (e->mask & path_changed) != 0;
                p += sizeof(inotify_event) + e->len;
            }
        return events;
    }

private:
    int fd_;
};

ts::Bytes crl_numbered(int number)
{
    ts::CrlSpec spec;
    spec.issuer = {{"O", "Example Org"}, {"CN", "Watched CA"}};
    spec.crl_number_hex = std::to_string(number);
    spec.this_update = std::time(nullptr) - 7200 + 600 * number;
    return ts::make_crl_der(spec);
}

TEST(ReloadWatch, AnUnchangedExportWakesNoWatchAndAChangedOneDoes)
{
    struct Case {
        const char *name;
        bool directory;                      // what the path unit watches
        std::vector<std::string> args;       // the export, before its target
        std::vector<std::string> patterns;   // after it
    } cases[] = {
        {"-e -o", false, {"-e", "-o"}, {"SUPERSEDED=no"}},
        {"--export-hashed", true, {"--export-hashed"}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ts::TempStore store;
        store.put_crl("0", crl_numbered(1));
        const fs::path out = store.root() / "export";
        std::vector<std::string> args = c.args;
        args.push_back((c.directory ? out : out / "crls.pem").string());
        args.insert(args.end(), c.patterns.begin(), c.patterns.end());
        fs::create_directories(out);
        ts::Result r = ts::run(store, args);
        ASSERT_EQ(r.status, 0) << r.err;
        const fs::path target = c.directory ? out : out / "crls.pem";

        {
            Watch watch({target});
            r = ts::run(store, args);
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(watch.count(), 0);
        }
        store.put_crl("1", crl_numbered(2));
        Watch watch({target});
        r = ts::run(store, args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_GT(watch.count(), 0);
    }
}

} // namespace
