// What the servers last said of the URLs that the store fetches from, so
// that the next fetch can ask whether anything changed (RFC 9110, 13.1):
// the file refresh-state in the store's directory.  It only ever makes a
// fetch cheaper: a full answer is judged as any other, and a record counts
// only while the CRL that came with it is still stored.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

// The file's first line; a file that starts otherwise is not one.
inline constexpr char refresh_state_header[] = "revstore-refresh-state 1";

// What one URL's server said last.
struct url_record {
    std::string etag;           // its ETag as it came, quotes and all
    std::string last_modified;  // its Last-Modified as it came
    int64_t said_at = 0;        // when, in seconds since 1970
    std::string slot;           // where the CRL that came from it is stored;
                                // empty when none is
    std::string sha256;         // that CRL's digest in lower-case hex
};

// By URL.
using url_records = std::map<std::string, url_record>;

// Whether a field may stand in the file and go into a request header as it
// is: printable ASCII without a tab, at most 1024 bytes; blanks
// only where allow_blank says (an HTTP date has them, an ETag not).
bool refresh_state_field_ok(std::string_view text, bool allow_blank);

// The records of a file's text; none when the text is no such file (a
// header of its own, a line that does not parse, a byte that no field
// takes).
std::optional<url_records> parse_refresh_state(std::string_view text);

// The text of a file holding the records, one line each: URL, ETag,
// Last-Modified, the time, slot and digest, separated by tabs.
std::string format_refresh_state(const url_records &records);

// The file's path.
std::string refresh_state_path();

// The records of the file; none where there is none.  A file that is not
// to be believed (a link, not a regular file, another user's, writable by
// others, larger than 16 MiB, or no such file) is passed over with a
// warning naming it and why: every URL is then asked as if it had no
// record, and the next write replaces the file.
url_records read_refresh_state();

// Takes the CRL directory's lock, reads the file as it is now and writes
// it again with the records of changed put over those of their URLs, under
// a hidden scratch name beside it, synced and renamed into place, so that
// runs beside each other lose no record and no run reads half a file.
// Call it without holding the lock.  False, after a warning, when it cannot
// be written; the file is as before then.
bool write_refresh_state(const url_records &changed);
