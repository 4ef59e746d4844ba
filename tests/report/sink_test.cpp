// The printer's sink: bytes written as they are and lines laid out in
// place come out in call order, in chunks of the whole buffer, and a
// failed write of standard output is remembered with its reason.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "report/sink.h"

namespace {

struct Chunks {
    std::vector<std::string> chunks;
    static void add(void *self, const char *bytes, size_t length)
    {
        static_cast<Chunks *>(self)->chunks.emplace_back(bytes, length);
    }
};

// A line of length bytes laid out in place, as the line breaking lays one.
void lay_line(sink &out, const std::string &text)
{
    char *line = out.line();
    std::memcpy(line, text.data(), text.size());
    out.end_line(text.size());
}

TEST(Sink, KeepsCallOrderAndWritesWholeBuffers)
{
    Chunks got;
    std::string want;
    {
        sink out;
        out.redirect({Chunks::add, &got});
        // Lines and texts of every length, so that some fall across the
        // end of the buffer, and a text larger than the buffer.
        for (size_t i = 0; i < 3000; ++i) {
            const std::string line(i % 2049, static_cast<char>('a' + i % 26));
            lay_line(out, line);
            want += line + '\n';
            const std::string raw(i % 97, 'r');
            out.write(raw.data(), raw.size());
            want += raw;
            out.put('|');
            want += '|';
        }
        const std::string huge(3 * sink::capacity + 5, 'h');
        out.write(huge.data(), huge.size());
        want += huge;
        EXPECT_TRUE(out.flush());
        EXPECT_EQ(out.error(), 0);
    }
    std::string joined;
    for (size_t i = 0; i < got.chunks.size(); ++i) {
        if (i + 1 < got.chunks.size()) {
            EXPECT_EQ(got.chunks[i].size(), sink::capacity) << "chunk " << i;
        }
        joined += got.chunks[i];
    }
    EXPECT_TRUE(joined == want) << joined.size() << " bytes of " << want.size();
}

TEST(Sink, RedirectingWritesOutWhatCameBefore)
{
    std::string first, second;
    sink out;
    out.redirect(sink::appending_to(first));
    out.write("one\n", 4);
    out.redirect(sink::appending_to(second));
    out.write("two\n", 4);
    EXPECT_EQ(first, "one\n");
    EXPECT_TRUE(out.flush());
    EXPECT_EQ(second, "two\n");
}

// On standard output: a full device and a closed descriptor, each told by
// the first failure's errno, while the caller's errno stays.
TEST(Sink, RemembersTheFirstFailedWrite)
{
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    ASSERT_GE(saved, 0);
    struct Case {
        const char *what;
        int error;
    } cases[] = {{"/dev/full", ENOSPC}, {"closed", EBADF}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.error == EBADF) {
            close(STDOUT_FILENO);
        } else {
            const int fd = open(c.what, O_WRONLY);
            ASSERT_GE(fd, 0);
            dup2(fd, STDOUT_FILENO);
            close(fd);
        }
        bool flushed;
        int error;
        int kept;
        {
            sink out;
            out.write("lost\n", 5);
            errno = EDOM;
            flushed = out.flush();
            kept = errno;
            out.write("lost too\n", 9);
            out.flush();
            error = out.error();
        }
        dup2(saved, STDOUT_FILENO);
        EXPECT_FALSE(flushed);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(kept, EDOM);
    }
    close(saved);
}

} // namespace
