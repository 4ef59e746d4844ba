// The spans of time that DUE= and the options that borrow its forms take.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/certlib.h"
#include "platform/store/ascii.h"

// Takes digits and one unit letter: "90m" gives 5400. A missing unit or number gives nothing.
std::optional<int64_t> certlib_span_seconds(std::string_view text)
{
    static constexpr int64_t longest = INT64_C(1) << 52;
    int64_t unit = 0;
    // back() must not be called on empty text.
    switch (text.empty() ? '\0' : certlib::fold(text.back())) {
    case 's': unit = 1; break;
    case 'm': unit = 60; break;
    case 'h': unit = 3600; break;
    case 'd': unit = 86400; break;
    default: return std::nullopt;
    }
    text.remove_suffix(1);
    if (text.empty() || !std::all_of(text.begin(), text.end(),
                                     [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    int64_t count = 0;
    // Capping at every digit keeps the next multiplication by ten within 64 bits.
    for (char c : text)
        count = std::min(longest, count * 10 + (c - '0'));
    // Dividing the limit avoids overflow in the product.
    return count > longest / unit ? longest : count * unit;
}
