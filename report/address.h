// The text of an IP address name as the report shows it.
#pragma once

#include <cstddef>
#include <string>

// 4 bytes: a dotted quad.  16 bytes: the text of RFC 5952 (IPv4-mapped
// addresses in its mixed notation).  Any other count: the bytes as
// lower-case hexadecimal pairs.  Reads exactly count bytes.
std::string ip_address_text(const unsigned char *bytes, size_t count);
