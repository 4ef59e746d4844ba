// file:// URLs, read by the fetcher itself: the transfer library would
// open whatever the path names, a FIFO or a device among them, and block
// or read without end.
#pragma once

#include <string>

#include "platform/fetch/fetch.h"

namespace fetch {

// True when the URL's scheme is file, in any case.
bool is_file_url(const std::string &url);

// Reads the local file that the URL names into res.body, or sets
// res.failure: a host other than none or localhost, a path that the URL
// syntax does not allow, a file that is not a regular one or is larger
// than max_bytes.  Never waits on the file: it is opened without
// blocking and judged by its open descriptor, so that no link swapped
// in between can make it read another kind of file.
void read_local_file(const std::string &url, size_t max_bytes, fetch_result &res);

// The failure of a body larger than max_bytes, for every scheme alike.
std::string too_large_reason(size_t max_bytes);

} // namespace fetch
