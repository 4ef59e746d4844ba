// Fetching on libcurl's multi interface: a few transfers at a time on the
// calling thread, each bounded in time and size.
#include "platform/fetch/fetch.h"

#include <libintl.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <optional>
#include <list>

#include "platform/fetch/curl_owners.h"
#include "platform/fetch/ldap_value.h"
#include "platform/fetch/local_file.h"
#include "platform/fetch/validators.h"

namespace {

struct Transfer;

// The room that the bodies in flight share: one body's limit in all, so
// that endless bodies cannot fill the scratch directory and starve the
// other URLs; where a body would pass it, the largest body fails.
struct Budget {
    size_t limit = 0;
    size_t used = 0;
    std::list<Transfer> *running = nullptr;
};

// One transfer under way.  It is never moved once started: libcurl holds
// pointers to its members.
struct Transfer {
    size_t index = 0;
    fetch::easy_ptr easy;
    fetch_body body;
    size_t max_bytes = 0;
    bool conditional = false;
    bool too_large = false;
    bool crowded = false;     // failed to make room for the others
    std::chrono::steady_clock::time_point deadline;  // of the run
    Budget *budget = nullptr;
    bool body_started = false;
    int scratch_error = 0;    // errno of a body that could not be kept
    fetch::validators seen;   // of the answer so far
    fetch::list_ptr headers;  // of the request, which libcurl reads to its end
    char error[CURL_ERROR_SIZE] = {};
};

size_t note_header(char *data, size_t size, size_t count, void *arg)
{
    auto *t = static_cast<Transfer *>(arg);
    fetch::note_header_line({data, size * count}, t->seen);
    return size * count;
}

// Gives up the transfer's body and its room.
void crowd_out(Transfer &t)
{
    t.crowded = true;
    t.budget->used -= t.body.size();
    t.body = fetch_body();
}

// Fails the largest bodies until the bytes fit beside the others; false
// when the writer's own body is the largest.  A body that fits the limit
// alone thus fails only beside a larger one.
bool make_room(Transfer &writer, size_t bytes)
{
    Budget &b = *writer.budget;
    while (b.used + bytes > b.limit) {
        Transfer *largest = &writer;
        for (Transfer &t : *b.running)
            if (!t.crowded && t.body.size() > largest->body.size())
                largest = &t;
        crowd_out(*largest);
        if (largest == &writer)
            return false;
    }
    return true;
}

size_t collect(char *data, size_t size, size_t count, void *arg)
{
    auto *t = static_cast<Transfer *>(arg);
    size_t bytes = size * count;
    t->body_started = true;
    // Without a Content-Length the body is only known to be too large
    // once it has come this far; the transfer ends here.
    if (bytes > t->max_bytes - t->body.size()) {
        t->too_large = true;
        return CURL_WRITEFUNC_ERROR;
    }
    if (t->crowded || !make_room(*t, bytes))
        return CURL_WRITEFUNC_ERROR;
    if (!t->body.append(data, bytes)) {
        t->scratch_error = errno;
        return CURL_WRITEFUNC_ERROR;
    }
    t->budget->used += bytes;
    return bytes;
}

std::string format(const char *text, long value)
{
    char line[256];
    std::snprintf(line, sizeof line, text, value);
    return line;
}

// A body that its scratch file could not take (a full disk, say).
std::string kept_failure(int err)
{
    char line[256];
    std::snprintf(line, sizeof line, gettext(fetch_failures::scratch.text), std::strerror(err));
    return line;
}

} // namespace

std::string fetch::too_large_reason(size_t max_bytes)
{
    return format(gettext(fetch_failures::too_large.text), static_cast<long>(max_bytes >> 20));
}

namespace {

// The request's conditions: the server's own validators where it gave
// any, else the time of the newest CRL stored from there.  False where
// the list cannot be made.
bool conditions(Transfer &t, const fetch_request &r)
{
    for (const std::string &line : {fetch::if_none_match_line(r.etag),
                                    fetch::if_modified_since_line(r.last_modified)}) {
        if (line.empty())
            continue;
        curl_slist *more = fetch::curl().slist_append(t.headers.get(), line.c_str());
        if (!more)
            return false;
        t.headers.release();
        t.headers.reset(more);
    }
    t.conditional = t.headers || r.if_modified_since > 0;
    return true;
}

// The settings are checked once each: a libcurl that lacks one of them
// (an old one, or one built without a protocol) must not fetch unguarded.
CURLcode configure(Transfer &t, const fetch_request &r, const fetch_limits &l,
                   long run_left_ms)
{
    if (!conditions(t, r))
        return CURLE_OUT_OF_MEMORY;
    CURL *e = t.easy.get();
    CURLcode code = CURLE_OK;
    auto set = [&](CURLoption option, auto value) {
        if (code == CURLE_OK)
            code = fetch::curl().easy_setopt(e, option, value);
    };
    set(CURLOPT_URL, r.url.c_str());
    // file URLs are read by read_local_file, never by libcurl.
    set(CURLOPT_PROTOCOLS_STR, "http,https,ldap");
    // A server must not send the tool on to a local file or elsewhere.
    set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    set(CURLOPT_FOLLOWLOCATION, 1L);
    set(CURLOPT_MAXREDIRS, l.max_redirects);
    // Connecting, and every stretch without a byte, take at most the
    // timeout; a large body on a slow but steady link takes what it needs,
    // within what is left of the run.
    set(CURLOPT_CONNECTTIMEOUT, l.timeout_seconds);
    set(CURLOPT_LOW_SPEED_LIMIT, 1L);
    set(CURLOPT_LOW_SPEED_TIME, l.timeout_seconds);
    set(CURLOPT_TIMEOUT_MS, run_left_ms);
    // Refused before the body comes when Content-Length says so.
    set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(l.max_bytes));
    set(CURLOPT_WRITEFUNCTION, collect);
    set(CURLOPT_WRITEDATA, static_cast<void *>(&t));
    set(CURLOPT_ERRORBUFFER, t.error);
    // Signals stay allowed: libcurl then ignores SIGPIPE while it works, so
    // that a server that closes early cannot end the run.
    set(CURLOPT_NOSIGNAL, 0L);
    set(CURLOPT_USERAGENT, "revstore/" REVSTORE_VERSION);
    set(CURLOPT_HEADERFUNCTION, note_header);
    set(CURLOPT_HEADERDATA, static_cast<void *>(&t));
    if (t.headers) {
        set(CURLOPT_HTTPHEADER, t.headers.get());
    } else if (r.if_modified_since > 0) {
        set(CURLOPT_TIMECONDITION, static_cast<long>(CURL_TIMECOND_IFMODSINCE));
        set(CURLOPT_TIMEVALUE_LARGE, static_cast<curl_off_t>(r.if_modified_since));
    }
    return code;
}

// The row of a failure of the transfer library.
const fetch_failure &kind_of(CURLcode code)
{
    namespace ff = fetch_failures;
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT: return ff::timeout;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return ff::resolve;
    case CURLE_COULDNT_CONNECT: return ff::no_connection;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE: return ff::tls;
    case CURLE_TOO_MANY_REDIRECTS: return ff::redirects;
    case CURLE_UNSUPPORTED_PROTOCOL: return ff::scheme;
    default: return ff::transfer;
    }
}

double seconds(CURL *e, CURLINFO info)
{
    double value = 0;
    fetch::curl().easy_getinfo(e, info, &value);
    return value;
}

// The directory's answer is a listing of attributes, not the CRL itself;
// its base64 value is then read as a PEM body would be.
bool from_ldap(CURL *e)
{
    const char *scheme = nullptr;
    fetch::curl().easy_getinfo(e, CURLINFO_SCHEME, &scheme);
    return scheme && (strcasecmp(scheme, "ldap") == 0 || strcasecmp(scheme, "ldaps") == 0);
}

std::string crowded_reason(size_t max_bytes)
{
    return format(gettext(fetch_failures::crowded.text), static_cast<long>(max_bytes >> 20));
}

std::string deadline_reason(long run_seconds)
{
    return format(gettext(fetch_failures::deadline.text), run_seconds);
}

fetch_result finish(Transfer &t, CURLcode code, const fetch_limits &l)
{
    fetch_result res;
    res.index = t.index;
    CURL *e = t.easy.get();
    fetch::curl().easy_getinfo(e, CURLINFO_RESPONSE_CODE, &res.http_status);
    res.connect_seconds = seconds(e, CURLINFO_CONNECT_TIME);
    res.first_byte_seconds = seconds(e, CURLINFO_STARTTRANSFER_TIME);
    res.total_seconds = seconds(e, CURLINFO_TOTAL_TIME);
    res.detail = t.error;
    long unmet = 0;
    fetch::curl().easy_getinfo(e, CURLINFO_CONDITION_UNMET, &unmet);
    // libcurl refuses a header beyond its own bound before any of the body
    // comes, in words of memory (CURLE_TOO_LARGE, 100, from 8.6 on): that
    // is not what happened.
    constexpr int too_large_code = 100;
    const bool header_too_large =
        !t.body_started && (code == CURLE_OUT_OF_MEMORY || code == too_large_code);
    if (res.http_status != 0) {
        res.etag = t.seen.etag;
        res.last_modified = t.seen.last_modified;
    }
    namespace ff = fetch_failures;
    if (t.scratch_error != 0)
        res.fail(ff::scratch, kept_failure(t.scratch_error));
    else if (t.crowded)
        res.fail(ff::crowded, crowded_reason(l.max_bytes));
    else if (code == CURLE_OPERATION_TIMEDOUT &&
             std::chrono::steady_clock::now() + std::chrono::milliseconds(100) >= t.deadline)
        res.fail(ff::deadline, deadline_reason(l.run_seconds));
    else if (header_too_large)
        res.fail(ff::header_too_large, gettext(ff::header_too_large.text));
    else if (t.too_large || code == CURLE_FILESIZE_EXCEEDED)
        res.fail(ff::too_large, fetch::too_large_reason(l.max_bytes));
    else if (code != CURLE_OK)
        res.fail(kind_of(code), fetch::curl().easy_strerror(code));
    else if (t.conditional && (unmet || res.http_status == 304))
        res.not_modified = true;
    else if (res.http_status != 0 && res.http_status != 200)
        res.fail(ff::http_status, format(gettext(ff::http_status.text), res.http_status));
    else if (!from_ldap(e))
        res.body = std::move(t.body);
    else if (std::optional<std::string> value = ldap_crl_value(t.body.text())) {
        if (!res.body.append(value->data(), value->size()))
            res.fail(ff::read_error, std::strerror(errno));
    } else {
        res.fail(ff::no_ldap_crl, gettext(ff::no_ldap_crl.text));
    }
    return res;
}

fetch_result failed(size_t index, CURLcode code)
{
    fetch_result res;
    res.index = index;
    res.fail(kind_of(code), fetch::curl().easy_strerror(code));
    return res;
}

fetch_result failed(size_t index, const fetch_failure &kind, std::string reason)
{
    fetch_result res;
    res.index = index;
    res.fail(kind, std::move(reason));
    return res;
}

} // namespace

bool is_fetch_url(const char *text)
{
    for (const char *scheme : {"http://", "https://", "ldap://", "file://"})
        if (strncasecmp(text, scheme, std::strlen(scheme)) == 0)
            return true;
    return false;
}

std::string url_scheme(std::string_view text)
{
    // ASCII alone, whatever the locale says of other bytes.
    auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    const size_t end = text.find("://");
    if (end == 0 || end == std::string_view::npos || !letter(text[0]))
        return {};
    for (char c : text.substr(0, end))
        if (!letter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.')
            return {};
    return std::string(text.substr(0, end));
}

bool fetch_init(std::string &why) { return fetch::open_library(why) != nullptr; }

namespace {

// The transfers of one fetch_all: started in turn, each ended once.
class Run {
public:
    Run(CURLM *multi, const fetch_limits &limits,
        const std::function<void(const fetch_result &)> &done)
        : multi_(multi), limits_(limits), done_(done),
          deadline_(std::chrono::steady_clock::now() + std::chrono::seconds(limits.run_seconds))
    {
        budget_ = {limits.max_bytes, 0, &running_};
    }
    Run(const Run &) = delete;
    Run &operator=(const Run &) = delete;

    size_t size() const { return running_.size(); }

    void start(size_t i, const fetch_request &r)
    {
        const long left = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                deadline_ - std::chrono::steady_clock::now())
                                                .count());
        // A transfer with less than a second of the run left would only
        // race the deadline.
        if (left < 1000)
            return done_(failed(i, fetch_failures::deadline, deadline_reason(limits_.run_seconds)));
        if (fetch::is_file_url(r.url)) {
            fetch_result local;
            local.index = i;
            fetch::read_local_file(r.url, limits_.max_bytes, local);
            return done_(local);
        }
        Transfer &t = running_.emplace_back();
        t.index = i;
        t.max_bytes = limits_.max_bytes;
        t.budget = &budget_;
        t.deadline = deadline_;
        t.easy.reset(fetch::curl().easy_init());
        CURLcode code = t.easy ? configure(t, r, limits_, left) : CURLE_OUT_OF_MEMORY;
        if (code == CURLE_OK && fetch::curl().multi_add_handle(multi_, t.easy.get()) == CURLM_OK)
            return;
        running_.pop_back();
        done_(failed(i, code == CURLE_OK ? CURLE_FAILED_INIT : code));
    }

    // Ends the transfers that libcurl finished, and those that gave up
    // their room for others, though their servers may not send another
    // byte.
    void reap()
    {
        int queued = 0;
        while (CURLMsg *msg = fetch::curl().multi_info_read(multi_, &queued)) {
            if (msg->msg != CURLMSG_DONE)
                continue;
            for (auto it = running_.begin(); it != running_.end(); ++it)
                if (it->easy.get() == msg->easy_handle) {
                    end(it, msg->data.result);
                    break;
                }
        }
        for (auto it = running_.begin(); it != running_.end();)
            it = it->crowded ? end(it, CURLE_WRITE_ERROR) : std::next(it);
    }

    // Only where the multi handle itself failed: the rest fail with it.
    void fail_all()
    {
        for (Transfer &t : running_) {
            fetch::curl().multi_remove_handle(multi_, t.easy.get());
            done_(failed(t.index, CURLE_FAILED_INIT));
        }
        running_.clear();
    }

private:
    std::list<Transfer>::iterator end(std::list<Transfer>::iterator it, CURLcode code)
    {
        fetch::curl().multi_remove_handle(multi_, it->easy.get());
        const fetch_result res = finish(*it, code, limits_);
        budget_.used -= it->body.size();
        it = running_.erase(it);
        done_(res);
        return it;
    }

    CURLM *multi_;
    const fetch_limits &limits_;
    const std::function<void(const fetch_result &)> &done_;
    std::chrono::steady_clock::time_point deadline_;
    std::list<Transfer> running_;
    Budget budget_;
};

} // namespace

void fetch_all(const std::vector<fetch_request> &requests,
               const fetch_limits &limits,
               const std::function<void(const fetch_result &)> &done)
{
    fetch::multi_ptr multi(fetch::curl().multi_init());
    if (!multi) {
        for (size_t i = 0; i < requests.size(); i++)
            done(failed(i, CURLE_OUT_OF_MEMORY));
        return;
    }
    Run run(multi.get(), limits, done);
    size_t next = 0;
    while (next < requests.size() || run.size() > 0) {
        while (next < requests.size() && run.size() < static_cast<size_t>(limits.parallel)) {
            run.start(next, requests[next]);
            next++;
        }
        int active = 0;
        if (fetch::curl().multi_perform(multi.get(), &active) != CURLM_OK)
            break;
        run.reap();
        if (run.size() > 0 && active > 0)
            fetch::curl().multi_poll(multi.get(), nullptr, 0, 1000, nullptr);
    }
    run.fail_all();
    while (next < requests.size())
        done(failed(next++, CURLE_FAILED_INIT));
}
