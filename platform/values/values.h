// The toolkit's values as its X.509 code fills them from libcrypto's
// objects, and the text helpers that both halves share.  Private to
// platform/values/ and platform/x509/; none of it needs a certificate or a CRL decoded.
#pragma once

#include <cstddef>
#include <string>

#include <openssl/asn1.h>
#include <openssl/bn.h>

#include "platform/xtk.h"

namespace xtk {

// ---- time.cpp
// Leaves *out unset and returns false when the time does not read.
bool time_from_asn1(const ASN1_TIME *time, xtk_ber_time *out);

// ---- mprz.cpp
bool mprz_set_asn1_integer(xtk_mprz *integer, const ASN1_STRING *value);
bool mprz_set_bignum(xtk_mprz *integer, const BIGNUM *value);
void mprz_zero(xtk_mprz *integer);

// ---- base64.cpp
std::string base64_encode(const unsigned char *bytes, size_t count);
bool is_c_space(unsigned char c);

} // namespace xtk
