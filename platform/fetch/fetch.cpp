// Fetching on libcurl's multi interface: a few transfers at a time on the
// calling thread, each bounded in time and size.
#include "platform/fetch/fetch.h"

#include <libintl.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <optional>
#include <list>

#include "platform/fetch/curl_owners.h"
#include "platform/fetch/ldap_value.h"
#include "platform/fetch/local_file.h"

namespace {

// One transfer under way.  It is never moved once started: libcurl holds
// pointers to its members.
struct Transfer {
    size_t index = 0;
    fetch::easy_ptr easy;
    fetch_body body;
    size_t max_bytes = 0;
    bool conditional = false;
    bool too_large = false;
    bool body_started = false;
    int scratch_error = 0;    // errno of a body that could not be kept
    char error[CURL_ERROR_SIZE] = {};
};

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
    if (!t->body.append(data, bytes)) {
        t->scratch_error = errno;
        return CURL_WRITEFUNC_ERROR;
    }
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
    std::snprintf(line, sizeof line, gettext("cannot keep the body: %s"), std::strerror(err));
    return line;
}

} // namespace

std::string fetch::too_large_reason(size_t max_bytes)
{
    return format(gettext("more than %ld MiB"), static_cast<long>(max_bytes >> 20));
}

namespace {

// The settings are checked once each: a libcurl that lacks one of them
// (an old one, or one built without a protocol) must not fetch unguarded.
CURLcode configure(Transfer &t, const fetch_request &r, const fetch_limits &l)
{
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
    set(CURLOPT_TIMEOUT, l.timeout_seconds);
    set(CURLOPT_CONNECTTIMEOUT, l.timeout_seconds);
    // Refused before the body comes when Content-Length says so.
    set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(l.max_bytes));
    set(CURLOPT_WRITEFUNCTION, collect);
    set(CURLOPT_WRITEDATA, static_cast<void *>(&t));
    set(CURLOPT_ERRORBUFFER, t.error);
    // Signals stay allowed: libcurl then ignores SIGPIPE while it works, so
    // that a server that closes early cannot end the run.
    set(CURLOPT_NOSIGNAL, 0L);
    set(CURLOPT_USERAGENT, "revstore/" REVSTORE_VERSION);
    if (r.if_modified_since > 0) {
        set(CURLOPT_TIMECONDITION, static_cast<long>(CURL_TIMECOND_IFMODSINCE));
        set(CURLOPT_TIMEVALUE_LARGE, static_cast<curl_off_t>(r.if_modified_since));
    }
    return code;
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
    if (t.scratch_error != 0)
        res.failure = kept_failure(t.scratch_error);
    else if (header_too_large)
        res.failure = gettext("the response header is too large");
    else if (t.too_large || code == CURLE_FILESIZE_EXCEEDED) {
        res.failure = fetch::too_large_reason(l.max_bytes);
        res.refused = true;
    }
    else if (code != CURLE_OK)
        res.failure = fetch::curl().easy_strerror(code);
    else if (t.conditional && (unmet || res.http_status == 304))
        res.not_modified = true;
    else if (res.http_status != 0 && res.http_status != 200)
        res.failure = format(gettext("HTTP status %ld"), res.http_status);
    else if (!from_ldap(e))
        res.body = std::move(t.body);
    else if (std::optional<std::string> value = ldap_crl_value(t.body.text())) {
        if (!res.body.append(value->data(), value->size()))
            res.failure = std::strerror(errno);
    } else {
        res.failure = gettext("no CRL in the LDAP answer");
        res.refused = true;
    }
    return res;
}

fetch_result failed(size_t index, CURLcode code)
{
    fetch_result res;
    res.index = index;
    res.failure = fetch::curl().easy_strerror(code);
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

bool fetch_init(std::string &why) { return fetch::open_library(why) != nullptr; }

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
    std::list<Transfer> running;
    size_t next = 0;
    auto start = [&]() {
        size_t i = next++;
        Transfer &t = running.emplace_back();
        t.index = i;
        t.max_bytes = limits.max_bytes;
        t.conditional = requests[i].if_modified_since > 0;
        if (fetch::is_file_url(requests[i].url)) {
            running.pop_back();
            fetch_result local;
            local.index = i;
            fetch::read_local_file(requests[i].url, limits.max_bytes, local);
            done(local);
            return;
        }
        t.easy.reset(fetch::curl().easy_init());
        CURLcode code = t.easy ? configure(t, requests[i], limits)
                               : CURLE_OUT_OF_MEMORY;
        if (code == CURLE_OK &&
            fetch::curl().multi_add_handle(multi.get(), t.easy.get()) == CURLM_OK)
            return;
        running.pop_back();
        done(failed(i, code == CURLE_OK ? CURLE_FAILED_INIT : code));
    };
    while (next < requests.size() || !running.empty()) {
        while (next < requests.size() &&
               running.size() < static_cast<size_t>(limits.parallel))
            start();
        int active = 0;
        if (fetch::curl().multi_perform(multi.get(), &active) != CURLM_OK)
            break;
        int queued = 0;
        while (CURLMsg *msg = fetch::curl().multi_info_read(multi.get(), &queued)) {
            if (msg->msg != CURLMSG_DONE)
                continue;
            for (auto it = running.begin(); it != running.end(); ++it) {
                if (it->easy.get() != msg->easy_handle)
                    continue;
                CURLcode code = msg->data.result;
                fetch::curl().multi_remove_handle(multi.get(), it->easy.get());
                fetch_result res = finish(*it, code, limits);
                running.erase(it);
                done(res);
                break;
            }
        }
        if (!running.empty() && active > 0)
            fetch::curl().multi_poll(multi.get(), nullptr, 0, 1000, nullptr);
    }
    // Only where the multi handle itself failed: the rest fail with it.
    for (Transfer &t : running) {
        fetch::curl().multi_remove_handle(multi.get(), t.easy.get());
        done(failed(t.index, CURLE_FAILED_INIT));
    }
    while (next < requests.size())
        done(failed(next++, CURLE_FAILED_INIT));
}
