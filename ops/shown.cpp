/*
 * Prepares outside text for messages; shown_url masks the credentials in the raw URL first and
 * escapes the result afterwards.
 */
#include "ops/shown.h"

#include "platform/x509/x509.hpp"
#include "runtime/fatal.h"

std::string shown(std::string_view text)
{
    const xtk_text_ptr escaped = xtk_escape_text(text);
    if (!escaped)
        no_memory();
    return escaped.get();
}

std::string masked_url(std::string_view url)
{
    const size_t scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos)
        return std::string(url);
    const size_t start = scheme_end + 3;
    const size_t authority_end = url.find_first_of("/?#", start);
    const std::string_view authority =
        url.substr(start, authority_end == std::string_view::npos ? std::string_view::npos
                                                                  : authority_end - start);
    // The host follows the last "@": a password may hold one.
    const size_t at = authority.rfind('@');
    if (at == std::string_view::npos)
        return std::string(url);
    const bool password = authority.substr(0, at).find(':') != std::string_view::npos;
    // For the authority "u:p@q@host", at is 5 and the part before it is "u:p@q", so "***:***"
    // takes its place and the copy goes on from the last "@" itself.
    std::string masked(url.substr(0, start));
    masked += password ? "***:***" : "***";
    masked += url.substr(start + at);
    return masked;
}

std::string shown_url(std::string_view url) { return shown(masked_url(url)); }
