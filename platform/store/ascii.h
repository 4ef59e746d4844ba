// Letters compared and digits read in ASCII alone, so that the locale
// cannot change what a pattern selects.
#pragma once

#include <algorithm>
#include <string_view>

namespace certlib {

inline char fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

inline bool same_folded(char a, char b) { return fold(a) == fold(b); }

inline bool iequals(std::string_view a, std::string_view b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), same_folded);
}

inline bool icontains(std::string_view haystack, std::string_view needle)
{
    return !needle.empty() &&
           std::search(haystack.begin(), haystack.end(), needle.begin(),
                       needle.end(), same_folded) != haystack.end();
}

inline bool is_hex(char c)
{
    return (c >= '0' && c <= '9') || (fold(c) >= 'a' && fold(c) <= 'f');
}

inline int digit_value(char c) { return c <= '9' ? c - '0' : fold(c) - 'a' + 10; }

} // namespace certlib
