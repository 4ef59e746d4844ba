// Fetching documents by URL: what the tool asks of the transfer library.
// No type of that library appears here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/values/fd.h"

struct fetch_request {
    std::string url;
    // Where the server said nothing of its own (below): If-Modified-Since
    // with this time, in seconds since 1970; 0 asks always.
    int64_t if_modified_since = 0;
    // What the server said last (RFC 9110, 13.1), sent back as it came:
    // If-None-Match with the ETag, If-Modified-Since with the
    // Last-Modified.  Empty: not sent.
    std::string etag = {};
    std::string last_modified = {};
};

struct fetch_limits {
    int parallel = 8;            // transfers at a time
    // For each URL: connecting, and every stretch in which not a byte
    // comes; a body that keeps coming takes what it needs.
    long timeout_seconds = 30;
    // For the whole of fetch_all: what has not ended by then fails, and
    // what has not started a second before is not started.
    long run_seconds = 3600;
    // A larger body fails the URL; and the bodies in flight together take
    // no more: where one would pass that, the largest of them fails.
    size_t max_bytes = 0;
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

// Why a fetch failed: one row each, with the code that scripts read
// beside the text that people read, and whether the failure is of what
// came rather than of reaching it (asking again brings the same).  The
// text is for the catalogue, a format of the one detail that the row's
// failures give; null where the text is the transfer library's or the
// system's own words.  A new kind is a new row, and nothing else.
#ifndef N_
#define N_(text) (text)
#endif
#define REVSTORE_FETCH_FAILURES(X)                                                         \
    /* any failure of the transfer library that no row below names */                     \
    X(transfer, "transfer", nullptr, false)                                                \
    X(timeout, "timeout", nullptr, false)                                                  \
    X(resolve, "resolve", nullptr, false)                                                  \
    X(no_connection, "connect", nullptr, false)                                            \
    X(tls, "tls", nullptr, false)                                                          \
    X(redirects, "too-many-redirects", nullptr, false)                                     \
    /* a redirect to a scheme that is not followed, among them */                          \
    X(scheme, "unsupported-scheme", nullptr, false)                                        \
    X(http_status, "http-status", N_("HTTP status %ld"), false)                            \
    X(too_large, "too-large", N_("more than %ld MiB"), true)                               \
    X(header_too_large, "header-too-large", N_("the response header is too large"), false) \
    X(scratch, "scratch-file", N_("cannot keep the body: %s"), false)                      \
    /* the largest body in flight where they would pass their room together */            \
    X(crowded, "crowded-out", N_("more than %ld MiB of answers at once"), false)           \
    X(deadline, "run-deadline", N_("the run's deadline of %ld seconds passed"), false)     \
    X(no_ldap_crl, "ldap-no-crl", N_("no CRL in the LDAP answer"), true)                   \
    X(file_host, "file-url-host", N_("a file URL may name no host but localhost"), false)  \
    X(file_path, "file-url-path", N_("not a file URL that names a local path"), false)     \
    X(file_unreadable, "file-unreadable", nullptr, false)                                  \
    X(not_regular, "not-regular-file", N_("not a regular file"), false)                    \
    X(read_error, "read-error", nullptr, false)

struct fetch_failure {
    const char *code;
    const char *text;
    bool refused;
};

namespace fetch_failures {
#define REVSTORE_FETCH_FAILURE_ROW(name, code, text, refused) \
    inline constexpr fetch_failure name{code, text, refused};
REVSTORE_FETCH_FAILURES(REVSTORE_FETCH_FAILURE_ROW)
#undef REVSTORE_FETCH_FAILURE_ROW
#define REVSTORE_FETCH_FAILURE_REF(name, code, text, refused) &name,
inline constexpr const fetch_failure *all[] = {REVSTORE_FETCH_FAILURES(REVSTORE_FETCH_FAILURE_REF)};
#undef REVSTORE_FETCH_FAILURE_REF
} // namespace fetch_failures

struct fetch_result {
    size_t index = 0;            // of the request
    // Empty unless it succeeded; for ldap:// the base64 text of the CRL
    // attribute's value.
    fetch_body body;
    long http_status = 0;        // 0 for schemes other than http and https
    bool not_modified = false;   // a conditional request found no change
    // The ETag and Last-Modified of the last answer (http and https), as
    // they came; empty where it had none, or one that no request could
    // carry back (a control byte, more than 1024 bytes).
    std::string etag;
    std::string last_modified;
    std::string failure;         // why it failed; empty on success
    const char *failure_code = nullptr;  // the same as its row's code
    // The failure is of what came, not of reaching it: a body beyond the
    // limit, an LDAP answer without a CRL.  Asking again brings the same.
    bool refused = false;
    std::string detail;          // the transfer library's own words on it
    double connect_seconds = 0;  // from the start
    double first_byte_seconds = 0;
    double total_seconds = 0;

    // Fails it with the text, and the kind's code and judgement.
    void fail(const fetch_failure &kind, std::string text)
    {
        failure = std::move(text);
        failure_code = kind.code;
        refused = kind.refused;
    }
};

// Whether the text starts with a scheme that fetch_all takes: http://,
// https://, ldap:// or file://, in any case.
bool is_fetch_url(const char *text);

// The scheme of a text in the form of a URL with an authority, the scheme
// followed by "://" (RFC 3986, 3.1: a letter, then letters, digits, "+",
// "-" and "."), whichever scheme it is; empty for any other text.
std::string url_scheme(std::string_view text);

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
