#include "front/patterns.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <utility>

#include "front/fatal.h"
#include "platform/xtk.h"

certspec *gather_certspec(char **arguments, int count)
{
    if (count == 0)
        return nullptr;
    auto *spec = static_cast<certspec *>(xtk_malloc(sizeof(certspec)));
    if (!spec)
        no_memory();
    *spec = certspec{nullptr, 0, nullptr, 0};
    for (int i = 0; i < count; i++) {
        char *arg = arguments[i];
        if (arg[0] == '!')
            append(&spec->excludes, &spec->num_excludes, arg + 1);
        else
            append(&spec->includes, &spec->num_includes, arg);
    }
    prepare_pattern(spec->includes, spec->num_includes);
    prepare_pattern(spec->excludes, spec->num_excludes);
    return spec;
}

void append(char ***array, int *count, char *text)
{
    size_t used = static_cast<size_t>(*count) * sizeof(char *);
    auto *grown = static_cast<char **>(
        xtk_realloc(*array, used, used + sizeof(char *)));
    if (!grown)
        no_memory();
    grown[*count] = text;
    ++*count;
    *array = grown;
}

namespace {

bool all_digits(const char *p)
{
    if (!*p)
        return false;
    for (; *p; p++)
        if (*p < '0' || *p > '9')
            return false;
    return true;
}

bool is_slot(const char *p)
{
    // Digits only: "2001:db8::1" starts with a number but is an address.
    // "0" or a number above 0, as atoi would read it, but without atoi's
    // undefined overflow on a long number; a run of zeros ("00") is left
    // to the address rule.
    return all_digits(p) &&
           (std::strcmp(p, "0") == 0 || std::strspn(p, "0") < std::strlen(p));
}

bool is_ipv6_like(const char *p)
{
    const char *colon = std::strchr(p, ':');
    return colon && std::strchr(colon + 1, ':');
}

char *prefixed(const char *prefix, const char *text)
{
    size_t size = std::strlen(prefix) + std::strlen(text) + 1;
    auto *out = static_cast<char *>(xtk_malloc(size));
    if (!out)
        no_memory();
    std::snprintf(out, size, "%s%s", prefix, text);
    return out;
}

} // namespace

void prepare_pattern(char **array, int count)
{
    for (int i = 0; i < count; i++) {
        const char *p = array[i];
        if (std::strchr(p, '='))
            continue;
        if (is_slot(p))
            array[i] = prefixed("SLOT=", p);
        else if (inet_addr(p) != INADDR_NONE || is_ipv6_like(p))
            array[i] = prefixed("IP=", p);
        else if (std::strchr(p, '@'))
            array[i] = prefixed("EMAIL=", p);
    }
}

namespace {

bool is_slot_pattern(const char *p)
{
    return strncasecmp(p, "SLOT=", 5) == 0;
}

// Matches nothing: the store's empty pattern.
char empty_pattern[] = "";

} // namespace

void search_certs(certspec *spec)
{
    // The slot patterns move behind the kept ones rather than out of the
    // array: their texts live until the process ends, as all pattern texts
    // do, and stay reachable for the leak checker of sanitized builds.
    char **begin = spec->includes;
    int total = spec->num_includes;
    int kept = static_cast<int>(
        std::stable_partition(begin, begin + total,
                              [](const char *p) { return !is_slot_pattern(p); }) -
        begin);
    // An include list emptied here would select every certificate; a
    // pattern that matches nothing keeps the selection empty instead.
    if (kept == 0 && total > 0) {
        append(&spec->includes, &total, empty_pattern);
        std::swap(spec->includes[0], spec->includes[total - 1]);
        kept = 1;
    }
    spec->num_includes = kept;
}
