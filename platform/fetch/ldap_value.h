// The CRL in what libcurl hands back for an LDAP search: one line per
// value, "\t<attribute>:: <base64>" for binary ones, below a "DN: " line.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// The first value of a CRL attribute (certificateRevocationList,
// authorityRevocationList or deltaRevocationList, with or without
// ";binary", in any case) as it stands, base64 for a binary value; nothing
// when the answer holds none.
std::optional<std::string> ldap_crl_value(std::string_view answer);
