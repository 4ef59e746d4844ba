#include "patterns/patterns.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>
#include <strings.h>

owned_certspec gather_certspec(char **arguments, int count)
{
    return owned_certspec(arguments, count);
}

owned_certspec::owned_certspec(char **arguments, int count) : given_(count > 0)
{
    for (int i = 0; i < count; i++) {
        const char *arg = arguments[i];
        if (arg[0] == '!')
            excludes_.emplace_back(arg + 1);
        else
            includes_.emplace_back(arg);
    }
    prepare_pattern(includes_);
    prepare_pattern(excludes_);
    // The texts are final: the arrays may point into them now.
    for (std::string &p : includes_)
        include_texts_.push_back(p.data());
    if (!includes_.empty())
        include_texts_.push_back(empty_.data());
    for (std::string &p : excludes_)
        exclude_texts_.push_back(p.data());
    spec_ = certspec{includes_.empty() ? nullptr : include_texts_.data(),
                     static_cast<int>(includes_.size()),
                     excludes_.empty() ? nullptr : exclude_texts_.data(),
                     static_cast<int>(excludes_.size())};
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

} // namespace

void prepare_pattern(std::vector<std::string> &patterns)
{
    for (std::string &text : patterns) {
        const char *p = text.c_str();
        if (std::strchr(p, '='))
            continue;
        if (is_slot(p))
            text = "SLOT=" + text;
        else if (inet_addr(p) != INADDR_NONE || is_ipv6_like(p))
            text = "IP=" + text;
        else if (std::strchr(p, '@'))
            text = "EMAIL=" + text;
    }
}

namespace {

bool is_slot_pattern(const char *p)
{
    return strncasecmp(p, "SLOT=", 5) == 0;
}

} // namespace

void search_certs(certspec *spec)
{
    char **begin = spec->includes;
    const int total = spec->num_includes;
    int kept = static_cast<int>(std::remove_if(begin, begin + total, is_slot_pattern) - begin);
    // An include list emptied here would select every certificate; a
    // pattern that matches nothing keeps the selection empty instead.
    if (kept == 0 && total > 0) {
        begin[0] = begin[total];  // the empty pattern past the count
        kept = 1;
    }
    spec->num_includes = kept;
}
