#include "platform/fetch/validators.h"

#include <strings.h>

namespace fetch {

namespace {

constexpr size_t value_limit = 1024;

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

// Printable ASCII and inner spaces only: the value goes back into a header
// line of its own, where a line end would start another.
bool sendable(std::string_view value)
{
    if (value.empty() || value.size() > value_limit)
        return false;
    for (char c : value)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7e)
            return false;
    return true;
}

// The value of the line when it is the named field, else none.
bool field_value(std::string_view line, std::string_view name, std::string &value)
{
    if (line.size() <= name.size() || line[name.size()] != ':' ||
        strncasecmp(line.data(), name.data(), name.size()) != 0)
        return false;
    const std::string_view v = trimmed(line.substr(name.size() + 1));
    value = sendable(v) ? std::string(v) : std::string();
    return true;
}

std::string line_of(std::string_view name, std::string_view value)
{
    const std::string_view v = trimmed(value);
    return sendable(v) ? std::string(name) + ": " + std::string(v) : std::string();
}

} // namespace

void note_header_line(std::string_view line, validators &seen)
{
    if (line.starts_with("HTTP/")) {
        seen = {};
        return;
    }
    if (!field_value(line, "ETag", seen.etag))
        field_value(line, "Last-Modified", seen.last_modified);
}

std::string if_none_match_line(std::string_view etag)
{
    return line_of("If-None-Match", etag);
}

std::string if_modified_since_line(std::string_view last_modified)
{
    return line_of("If-Modified-Since", last_modified);
}

} // namespace fetch
