// What an answer's header lines leave of its validators, and the request
// lines that carry them back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fetch/validators.h"

namespace {

TEST(Validators, TheLastAnswersOwnAndOnlyWhatARequestCanCarryBack)
{
    // With its two quotes the tag is 1102 bytes, past the 1024 that the case below names. It
    // serves twice: as a header line that must leave nothing, and as a value that must make no
    // request line.
    const std::string long_tag = "\"" + std::string(1100, 'x') + "\"";
    const struct {
        const char *what;
        std::vector<std::string> lines;
        std::string etag;
        std::string last_modified;
    } cases[] = {
        {"both", {"HTTP/1.1 200 OK\r\n", "ETag: \"a1\"\r\n",
                  "Last-Modified: Tue, 05 Jan 2027 03:00:00 GMT\r\n", "\r\n"},
         "\"a1\"", "Tue, 05 Jan 2027 03:00:00 GMT"},
        {"names in any case, blanks around", {"HTTP/2 200\r\n", "etag:   W/\"b\" \r\n",
                                              "LAST-MODIFIED:x\r\n"},
         "W/\"b\"", "x"},
        {"a redirect's are not kept", {"HTTP/1.1 302 Found\r\n", "ETag: \"r\"\r\n", "\r\n",
                                       "HTTP/1.1 200 OK\r\n", "Content-Length: 3\r\n"},
         "", ""},
        {"a later line stands", {"HTTP/1.1 200 OK\r\n", "ETag: \"1\"\r\n", "ETag: \"2\"\r\n"},
         "\"2\"", ""},
        {"a control byte", {"HTTP/1.1 200 OK\r\n", "ETag: \"a\x01\"\r\n"}, "", ""},
        {"beyond 1024 bytes", {"HTTP/1.1 200 OK\r\n", "ETag: " + long_tag + "\r\n"}, "", ""},
        {"empty", {"HTTP/1.1 200 OK\r\n", "ETag:\r\n"}, "", ""},
        {"a field that only starts so", {"HTTP/1.1 200 OK\r\n", "ETags: \"x\"\r\n"}, "", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Both fields start filled, so a case that expects "" holds only if the lines clear what
        // was there before; starting from empty fields would hide a missed reset.
        fetch::validators seen{"\"stale\"", "stale"};
        // One object takes all the lines in order: the second status line has to drop the
        // redirect's "r", and the second ETag has to replace "1" with "2".
        for (const std::string &line : c.lines)
            fetch::note_header_line(line, seen);
        EXPECT_EQ(seen.etag, c.etag);
        EXPECT_EQ(seen.last_modified, c.last_modified);
    }
    EXPECT_EQ(fetch::if_none_match_line(" \"a1\" "), "If-None-Match: \"a1\"");
    EXPECT_EQ(fetch::if_modified_since_line("Tue, 05 Jan 2027 03:00:00 GMT"),
              "If-Modified-Since: Tue, 05 Jan 2027 03:00:00 GMT");
    // A value that cannot be sent gives no line at all, rather than a trimmed or shortened one.
    // The CRLF in the second would otherwise start a header of its own in the request.
    for (const std::string &bad : {std::string(), std::string("\"a\"\r\nX-Injected: 1"),
                                   long_tag})
        EXPECT_EQ(fetch::if_none_match_line(bad), "") << bad;
}

} // namespace
