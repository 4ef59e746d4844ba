// Texts from outside (file names, URLs) as messages show them.
#pragma once

#include <string>
#include <string_view>

// The text with control bytes, bytes that are not UTF-8 and the backslash
// escaped as the toolkit escapes texts from outside.
std::string shown(std::string_view text);
