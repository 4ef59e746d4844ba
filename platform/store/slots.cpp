#include "platform/store/slots.h"

#include <algorithm>

namespace certlib {

namespace {

bool all_digits(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return c >= '0' && c <= '9';
    });
}

} // namespace

bool is_slot_name(std::string_view name)
{
    return all_digits(name) && (name.size() == 1 || name[0] != '0');
}

std::optional<std::string> canonical_slot(std::string_view digits)
{
    if (!all_digits(digits))
        return std::nullopt;
    size_t first = digits.find_first_not_of('0');
    if (first == std::string_view::npos)
        return std::string("0");
    return std::string(digits.substr(first));
}

bool slot_less(std::string_view a, std::string_view b)
{
    // Without leading zeros the shorter number is the smaller one, so slots
    // beyond any integer type still sort.
    if (a.size() != b.size())
        return a.size() < b.size();
    return a < b;
}

} // namespace certlib
