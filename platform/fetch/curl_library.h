// libcurl, opened the first time a run fetches.  Nearly every run fetches
// nothing, and linking it would make each of them load libcurl and the
// thirty libraries behind it: twice the start-up time and memory of a
// listing.
#pragma once

#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

#include <string>

namespace fetch {

// The calls the fetcher makes, one row each, found in the library by their
// names with "curl_" in front.
#define FETCH_CURL_CALLS(row)                                                 \
    row(global_init) row(easy_init) row(easy_cleanup) row(easy_setopt)        \
    row(easy_getinfo) row(easy_strerror) row(multi_init) row(multi_cleanup)   \
    row(multi_add_handle) row(multi_remove_handle) row(multi_perform)         \
    row(multi_info_read) row(multi_poll) row(url) row(url_cleanup)            \
    row(url_set) row(url_get) row(free) row(slist_append) row(slist_free_all)

struct calls {
#define FETCH_CURL_MEMBER(name) decltype(&::curl_##name) name;
    FETCH_CURL_CALLS(FETCH_CURL_MEMBER)
#undef FETCH_CURL_MEMBER
};

// Opens and starts the library on the first call; null when that fails,
// with the reason in why.  The library stays open for the run.
const calls *open_library(std::string &why);

// The calls of the opened library; only after open_library succeeded.
const calls &curl();

} // namespace fetch
