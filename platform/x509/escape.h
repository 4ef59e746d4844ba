// Escaping of texts that come from certificates and CRLs, so that none of
// their bytes reaches a terminal as a control character.  Pure functions,
// free of libcrypto types.
#pragma once

#include <string>
#include <string_view>

namespace xtk {

enum class escape_mode {
    // An attribute value of a distinguished name: RFC 4514 section 2.4.
    dn_value,
    // An IA5 text of a general name: only controls, invalid UTF-8 and the
    // backslash that introduces an escape.
    ia5,
};

// Appends the bytes to out.  Control bytes (0x00-0x1F, 0x7F), C1 controls
// (U+0080-U+009F), the direction and invisible format characters (U+200B-
// U+200F, U+2028-U+202E, U+2066-U+2069, U+FEFF) and every byte that is not
// part of valid UTF-8 become \XX, one per byte.
void append_escaped(std::string &out, std::string_view bytes,
                    escape_mode mode);
std::string escaped(std::string_view bytes, escape_mode mode);

} // namespace xtk
