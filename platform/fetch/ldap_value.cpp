/*
 * Walks an LDAP answer line by line over views, passing over lines without a leading tab, and
 * copies out the first value whose attribute name is one of three CRL names.
 */
#include "platform/fetch/ldap_value.h"

#include <strings.h>

#include <array>

namespace {

bool is_crl_attribute(std::string_view name)
{
    // Options go first: "certificateRevocationList;binary" is compared as
    // "certificateRevocationList". Without a ';' find gives npos and substr keeps the whole name.
    name = name.substr(0, name.find(';'));
    static constexpr std::array<std::string_view, 3> crl_attributes = {
        "certificateRevocationList", "authorityRevocationList",
        "deltaRevocationList"};
    for (std::string_view a : crl_attributes)
        if (name.size() == a.size() &&
            strncasecmp(name.data(), a.data(), a.size()) == 0)
            return true;
    return false;
}

} // namespace

std::optional<std::string> ldap_crl_value(std::string_view answer)
{
    while (!answer.empty()) {
        size_t end = answer.find('\n');
        std::string_view line = answer.substr(0, end);
        answer.remove_prefix(end == std::string_view::npos ? answer.size() : end + 1);
        if (line.empty() || line.front() != '\t')
            continue;
        line.remove_prefix(1);
        size_t colon = line.find(':');
        if (colon == std::string_view::npos || !is_crl_attribute(line.substr(0, colon)))
            continue;
        std::string_view value = line.substr(colon + 1);
        // In "\tname:: abc" the first colon ended the name, so the second one, which marks base64,
        // still leads the value.
        if (!value.empty() && value.front() == ':')
            value.remove_prefix(1);
        while (!value.empty() && value.front() == ' ')
            value.remove_prefix(1);
        return std::string(value);
    }
    return std::nullopt;
}
