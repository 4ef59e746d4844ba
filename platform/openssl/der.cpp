// Tags, lengths and the layout of a CRL, read in DER.
#include "platform/openssl/der.h"

namespace xtk::der {

namespace {

constexpr unsigned char integer = 0x02;
constexpr unsigned char sequence = 0x30;
constexpr unsigned char utc_time = 0x17;
constexpr unsigned char generalized_time = 0x18;
constexpr unsigned char extensions_tag = 0xA0;  // [0] EXPLICIT

bool is_time(const unsigned char *p, const unsigned char *end)
{
    return p < end && (*p == utc_time || *p == generalized_time);
}

} // namespace

size_t put_header(unsigned char tag, size_t length, unsigned char *out)
{
    out[0] = tag;
    if (length < 0x80) {
        out[1] = static_cast<unsigned char>(length);
        return 2;
    }
    // The long form: a byte with the top bit set and the number of length bytes, then the length,
    // highest byte first. A length of 300 (0x012C) gives the tag, 0x82, 0x01, 0x2C and returns 4.
    size_t bytes = 0;
    for (size_t rest = length; rest != 0; rest >>= 8)
        ++bytes;
    out[1] = static_cast<unsigned char>(0x80 | bytes);
    for (size_t i = 0; i < bytes; ++i)
        out[2 + i] = static_cast<unsigned char>(length >> (8 * (bytes - 1 - i)));
    return 2 + bytes;
}

// Each read moves p on, so the order of the tests is the order of the fields. On false, out may be
// partly filled.
bool find_crl_layout(const unsigned char *bytes, size_t count,
                     crl_layout &out)
{
    const unsigned char *p = bytes;
    const unsigned char *end = bytes + count;
    if (!read(p, end, sequence, out.certificate_list) || p != end)
        return false;
    // Only the first element is read here; what follows it in the outer SEQUENCE is not looked at.
    p = out.certificate_list.content;
    if (!read(p, out.certificate_list.end(), sequence, out.tbs))
        return false;

    // The fields in the order of the TBSCertList, each optional one known
    // by its tag; anything else is for libcrypto to judge.
    p = out.tbs.content;
    end = out.tbs.end();
    tlv field;
    if (p < end && *p == integer && !read(p, end, field))
        return false;
    // The signature algorithm, then the issuer.
    if (!read(p, end, sequence, field) || !read(p, end, sequence, field))
        return false;
    if (!is_time(p, end) || !read(p, end, field))
        return false;
    // nextUpdate is optional, unlike the time before it.
    if (is_time(p, end) && !read(p, end, field))
        return false;
    // A CRL without a list of entries ends here with false.
    if (!read(p, end, sequence, out.entries))
        return false;
    if (p < end && !read(p, end, extensions_tag, field))
        return false;
    return p == end;
}

} // namespace xtk::der
