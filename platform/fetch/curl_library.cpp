/*
 * Opens libcurl at run time and looks up each listed call by name into one table. open_library
 * fills the table once and later calls return the same one; curl() hands it to the code that makes
 * transfers and to the handle deleters. A failed attempt leaves opened empty, so the next call
 * tries again.
 */
#include "platform/fetch/curl_library.h"

#include <dlfcn.h>
#include <libintl.h>

#include <optional>

namespace fetch {

namespace {

// The soname that Debian's libcurl4 (the OpenSSL flavour) installs.
constexpr const char *soname = "libcurl.so.4";

// The library's calls, once it has been opened: it stays so to the end.
std::optional<calls> opened;

std::string loader_error()
{
    const char *error = dlerror();
    return error ? error : gettext("the library does not load");
}

template <typename Call>
bool find(void *library, const char *name, Call &call, std::string &why)
{
    void *found = dlsym(library, name);
    if (!found) {
        why = loader_error();
        return false;
    }
    call = reinterpret_cast<Call>(found);
    return true;
}

} // namespace

const calls *open_library(std::string &why)
{
    if (opened)
        return &*opened;
    void *library = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        why = loader_error();
        return nullptr;
    }
    calls found{};
#define FETCH_CURL_FIND(name) &&find(library, "curl_" #name, found.name, why)
    // The rows expand to true && find(...) && find(...), so the first missing name ends the search
    // and why keeps its error.
    if (!(true FETCH_CURL_CALLS(FETCH_CURL_FIND))) {
        dlclose(library);
        return nullptr;
    }
#undef FETCH_CURL_FIND
    if (found.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        why = gettext("the library does not start");
        dlclose(library);
        return nullptr;
    }
    opened = found;
    return &*opened;
}

const calls &curl() { return *opened; }

} // namespace fetch
