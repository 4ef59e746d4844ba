// Fetching CRLs by URL, for -a -i URL and --refresh alike.
#pragma once

#include <string>

#include "platform/fetch/fetch.h"

// The limits of every fetch: the size limit of the input of -a, the time
// limit of --timeout, a few transfers at a time.
fetch_limits crl_fetch_limits();

// Under the debug flag, a line with the URL's HTTP status and timings.
void trace_fetch(const std::string &url, const fetch_result &result);

// Fetches one URL unconditionally and gives its result; an answer longer
// than max_bytes (0: the limits' own) fails.
fetch_result fetch_one(const std::string &url, size_t max_bytes = 0);
