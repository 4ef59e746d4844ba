// The way a write takes to its file: links followed as the kernel follows
// them, the name of an open pipe left to the open, and a directory opened
// only along a way that holds no link.  (Whose links are followed is held
// against another user's in tests/cli/other_user_test.cpp.)
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "ops/link_rule.h"
#include "tests/support/run.h"

namespace {

namespace fs = std::filesystem;

TEST(LinkRule, TheWayToAFile)
{
    ts::TempStore store;
    const fs::path root = fs::canonical(store.root());
    fs::create_directories(root / "real" / "sub");
    fs::create_symlink("real", root / "rel");
    fs::create_symlink(root / "real" / "sub", root / "abs");
    fs::create_symlink("rel/sub/new.pem", root / "dangling");
    fs::create_symlink("loop-b", root / "loop-a");
    fs::create_symlink("loop-a", root / "loop-b");
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    const std::string pipe_name = "/proc/self/fd/" + std::to_string(pipe_ends[1]);
    const struct {
        std::string path;
        std::string reached;  // "" where it fails
        int error;
    } cases[] = {
        {(root / "real" / "x.pem").string(), (root / "real" / "x.pem").string(), 0},
        {(root / "rel" / "sub" / "x.pem").string(), (root / "real" / "sub" / "x.pem").string(), 0},
        {(root / "abs" / ".." / "x.pem").string(), (root / "real" / "x.pem").string(), 0},
        {"/.." + (root / "rel" / "x.pem").string(), (root / "real" / "x.pem").string(), 0},
        {(root / "dangling").string(), (root / "real" / "sub" / "new.pem").string(), 0},
        {(root / "missing" / "deeper" / "x").string(), (root / "missing" / "deeper" / "x").string(),
         0},
        {(root / "loop-a").string(), "", ELOOP},
        {pipe_name, "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(pipe_ends[1]),
         0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        std::string reached;
        errno = 0;
        const bool followed = followed_path(c.path, link_rule::protected_symlinks, reached);
        EXPECT_EQ(followed, c.reached != "");
        if (followed)
            EXPECT_EQ(reached, c.reached);
        else
            EXPECT_EQ(errno, c.error);
    }
    close(pipe_ends[0]);
    close(pipe_ends[1]);

    // A way with a link in it is not opened, whatever the link leads to
    // (the kernel says ENOTDIR for a link opened as a directory).
    EXPECT_TRUE(open_directory_without_links((root / "real" / "sub").string()));
    EXPECT_TRUE(open_directory_without_links(fs::relative(root / "real").string()));
    for (const fs::path &way : {root / "rel" / "sub", root / "abs"}) {
        errno = 0;
        EXPECT_FALSE(open_directory_without_links(way.string())) << way;
        EXPECT_EQ(errno, ENOTDIR) << way;
    }
}

} // namespace
