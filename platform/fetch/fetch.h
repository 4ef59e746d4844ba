// Fetching documents by URL: what the tool asks of the transfer library.
// No type of that library appears here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/values/fd.h"

struct fetch_request {
    std::string url;
    int64_t if_modified_since = 0;  // seconds since 1970; 0 asks always
};

struct fetch_limits {
    int parallel = 8;            // transfers at a time
    long timeout_seconds = 30;   // for each URL, connecting included
    size_t max_bytes = 0;        // a larger body fails the URL
    long max_redirects = 5;      // followed to http and https only
};

// A body as it arrives, kept in an anonymous scratch file (in TMPDIR, else
// /tmp) rather than in memory, so that a run that fetches many large or
// endless bodies stays small.  Copies share the one file, which is gone
// with the last of them.
class fetch_body {
public:
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    // Appends the bytes, making the file at the first; false, with errno
    // set, when it cannot take them.
    bool append(const void *bytes, size_t count);
    // Copies the file's bytes from fd, at most limit + 1 of them; false,
    // with errno set, when a read or a write fails.
    bool append_from(int fd, size_t limit);
    // Reads the whole body into room for size() bytes; false, with errno
    // set, when it cannot.
    bool read_into(void *room) const;
    // The whole body as a text, for small ones.
    std::string text() const;

private:
    std::shared_ptr<unique_fd> file_;
    size_t size_ = 0;
};

struct fetch_result {
    size_t index = 0;            // of the request
    // Empty unless it succeeded; for ldap:// the base64 text of the CRL
    // attribute's value.
    fetch_body body;
    long http_status = 0;        // 0 for schemes other than http and https
    bool not_modified = false;   // a conditional request found no change
    std::string failure;         // why it failed; empty on success
    // The failure is of what came, not of reaching it: a body beyond the
    // limit, an LDAP answer without a CRL.  Asking again brings the same.
    bool refused = false;
    std::string detail;          // the transfer library's own words on it
    double connect_seconds = 0;  // from the start
    double first_byte_seconds = 0;
    double total_seconds = 0;
};

// Whether the text starts with a scheme that fetch_all takes: http://,
// https://, ldap:// or file://, in any case.
bool is_fetch_url(const char *text);

// Once per process, before anything else is fetched: loads and starts the
// transfer library.  False when it cannot, with the reason in why.
bool fetch_init(std::string &why);

// Fetches every request, at most limits.parallel at a time, starting them
// in their order, and calls done once for each on the calling thread as it
// finishes.  Any HTTP status but 200 fails, and 304 where the request was
// conditional is not_modified.
void fetch_all(const std::vector<fetch_request> &requests,
               const fetch_limits &limits,
               const std::function<void(const fetch_result &)> &done);
