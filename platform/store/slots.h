// Slot names: the canonical decimal file names of the CRL directory.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace certlib {

// True for "0" and for decimal digits without a leading zero; "01", "1.bak"
// and "" are no slot.
bool is_slot_name(std::string_view name);
// The canonical form of a decimal number ("007" gives "7", "000" gives "0"),
// or nothing when the text is empty or holds anything but digits.
std::optional<std::string> canonical_slot(std::string_view digits);
// Numeric order of canonical slot names, of any length.
bool slot_less(std::string_view a, std::string_view b);

} // namespace certlib
