// Owners of the transfer library's handles, one deleter each.
#pragma once

#include <memory>

#include "platform/fetch/curl_library.h"

namespace fetch {

// Each deleter finds its call through curl(), so the library must be open before an owner holds a
// handle; unique_ptr skips the deleter on null.
struct easy_free {
    void operator()(CURL *p) const { curl().easy_cleanup(p); }
};
struct multi_free {
    void operator()(CURLM *p) const { curl().multi_cleanup(p); }
};

struct url_free {
    void operator()(CURLU *p) const { curl().url_cleanup(p); }
};
struct text_free {
    void operator()(char *p) const { curl().free(p); }
};

// Frees the whole chain, so after slist_append an owner must release its old head before taking
// the returned one.
struct list_free {
    void operator()(curl_slist *p) const { curl().slist_free_all(p); }
};

using easy_ptr = std::unique_ptr<CURL, easy_free>;
using multi_ptr = std::unique_ptr<CURLM, multi_free>;
using url_ptr = std::unique_ptr<CURLU, url_free>;
using text_ptr = std::unique_ptr<char, text_free>;
using list_ptr = std::unique_ptr<curl_slist, list_free>;

} // namespace fetch
