// Owners of the transfer library's handles, one deleter each.
#pragma once

#include <memory>

#include "platform/curl/library.h"

namespace fetch {

struct easy_free {
    void operator()(CURL *p) const { curl().easy_cleanup(p); }
};
struct multi_free {
    void operator()(CURLM *p) const { curl().multi_cleanup(p); }
};

using easy_ptr = std::unique_ptr<CURL, easy_free>;
using multi_ptr = std::unique_ptr<CURLM, multi_free>;

} // namespace fetch
