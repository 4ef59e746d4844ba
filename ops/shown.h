// Texts from outside (file names, URLs) as messages show them.
#pragma once

#include <string>
#include <string_view>

// The text with control bytes, bytes that are not UTF-8 and the backslash
// escaped as the toolkit escapes texts from outside.
std::string shown(std::string_view text);

// The URL with the user name and password of its authority, where it has
// them, each written "***": printed URLs end up in mails and logs.
std::string masked_url(std::string_view url);
// The same URL as shown.
std::string shown_url(std::string_view url);
