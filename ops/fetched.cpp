/*
 * Gives CRL fetches their common limits, runs a single URL through the list-taking fetch_all, and
 * traces the outcome on standard error when debugging is on.
 */
#include "ops/fetched.h"

#include <cstdio>

#include "ops/input.h"
#include "ops/shown.h"
#include "runtime/diag.h"
#include "runtime/state.h"

fetch_limits crl_fetch_limits()
{
    fetch_limits limits;
    limits.parallel = 8;
    limits.timeout_seconds = fetch_timeout;
    limits.max_bytes = input_limit;
    return limits;
}

// Prints one line, and a second where the result carries a detail.
void trace_fetch(const std::string &url, const fetch_result &r)
{
    if (!debug_enabled())
        return;
    // Only http and https answer with a status.
    if (r.http_status != 0)
        std::fprintf(stderr,
                     _("%s: HTTP status %ld; connected after %.3f s, first byte after %.3f s, done after %.3f s"),
                     shown_url(url).c_str(), r.http_status, r.connect_seconds,
                     r.first_byte_seconds, r.total_seconds);
    else
        std::fprintf(stderr, _("%s: no HTTP status; done after %.3f s"),
                     shown_url(url).c_str(), r.total_seconds);
    std::fputc('\n', stderr);
    if (!r.detail.empty()) {
        std::fprintf(stderr, _("%s: %s"), shown_url(url).c_str(), shown(r.detail).c_str());
        std::fputc('\n', stderr);
    }
}

fetch_result fetch_one(const std::string &url, size_t max_bytes)
{
    fetch_result got;
    fetch_limits limits = crl_fetch_limits();
    // A nonzero max_bytes replaces input_limit even when it is larger; the timeout stays.
    if (max_bytes != 0)
        limits.max_bytes = max_bytes;
    // The callback writes to got by reference, so got must outlive the call and is read only after
    // it.
    fetch_all({fetch_request{url, 0}}, limits,
              [&got](const fetch_result &r) { got = r; });
    trace_fetch(url, got);
    return got;
}
