// Tags, lengths and the layouts of a CRL and a certificate, read in DER.
#include "platform/values/der.h"

namespace xtk::der {

namespace {

using tag::bit_string;
using tag::integer;
using tag::sequence;
// TBSCertList's crlExtensions, TBSCertificate's version and extensions.
constexpr unsigned char crl_extensions_tag = tag::explicit_0;
// The same tag byte as crl_extensions_tag: the structure being read decides which field it marks.
constexpr unsigned char version_tag = tag::explicit_0;
constexpr unsigned char cert_extensions_tag = tag::explicit_3;

} // namespace

size_t put_header(unsigned char tag, size_t length, unsigned char *out)
{
    out[0] = tag;
    if (length < 0x80) {
        out[1] = static_cast<unsigned char>(length);
        return 2;
    }
    // The long form: the first byte holds 0x80 plus the count of length bytes, which follow with
    // the highest first. A length of 300 is 0x12C, so the bytes are 0x82 0x01 0x2C and the header
    // takes 4.
    size_t bytes = 0;
    for (size_t rest = length; rest != 0; rest >>= 8)
        ++bytes;
    out[1] = static_cast<unsigned char>(0x80 | bytes);
    for (size_t i = 0; i < bytes; ++i)
        out[2 + i] = static_cast<unsigned char>(length >> (8 * (bytes - 1 - i)));
    return 2 + bytes;
}

bool find_crl_layout(const unsigned char *bytes, size_t count,
                     crl_layout &out)
{
    const unsigned char *p = bytes;
    const unsigned char *end = bytes + count;
    // Bytes after the outer SEQUENCE make the whole input fail.
    if (!read(p, end, sequence, out.certificate_list) || p != end)
        return false;
    p = out.certificate_list.content;
    // Whatever follows the TBSCertList in the outer SEQUENCE is not looked at here.
    if (!read(p, out.certificate_list.end(), sequence, out.tbs))
        return false;

    // The fields in the order of the TBSCertList, each optional one known
    // by its tag; anything else is for libcrypto to judge.
    p = out.tbs.content;
    end = out.tbs.end();
    tlv field;
    if (p < end && *p == integer && !read(p, end, field))
        return false;
    // The signature algorithm and the issuer name, both required. field is only scratch: each read
    // moves p on and overwrites it.
    if (!read(p, end, sequence, field) || !read(p, end, sequence, field))
        return false;
    if (!read_time_element(p, end, field))
        return false;
    if (p < end && tag::is_time(*p) && !read(p, end, field))
        return false;
    // The list is optional in a CRL but required here, so a CRL that revokes nothing gives false.
    if (!read(p, end, sequence, out.entries))
        return false;
    if (p < end && !read(p, end, crl_extensions_tag, field))
        return false;
    return p == end;
}

bool find_cert_layout(const unsigned char *bytes, size_t count,
                      cert_layout &out)
{
    // Clears what an earlier call left, so that extensions keeps tag 0 when the certificate has
    // none.
    out = cert_layout{};
    tlv certificate;
    const unsigned char *p = bytes;
    const unsigned char *end = bytes + count;
    if (!read(p, end, sequence, certificate) || p != end)
        return false;
    p = certificate.content;
    end = certificate.end();
    if (!read(p, end, sequence, out.tbs) ||
        !read(p, end, sequence, out.signature_algorithm) ||
        !read(p, end, bit_string, out.signature_value) || p != end)
        return false;

    p = out.tbs.content;
    end = out.tbs.end();
    // Version 3 as its one DER form; version 1 is the default, so absent.
    static const unsigned char v3[] = {version_tag, 3, integer, 1, 2};
    bool version_3 = false;
    // The length is tested before the five bytes are compared. A version field with any other
    // value, an explicit version 1 included, is refused.
    if (p < end && *p == version_tag) {
        if (static_cast<size_t>(end - p) < sizeof v3)
            return false;
        for (size_t i = 0; i < sizeof v3; ++i)
            if (p[i] != v3[i])
                return false;
        p += sizeof v3;
        version_3 = true;
    }
    if (!read(p, end, integer, out.serial) ||
        !read(p, end, sequence, out.signature) ||
        !read(p, end, sequence, out.issuer) ||
        !read(p, end, sequence, out.validity) ||
        !read(p, end, sequence, out.subject))
        return false;
    tlv key_info;
    if (!read(p, end, sequence, key_info))
        return false;
    const unsigned char *q = key_info.content;
    if (!read(q, key_info.end(), sequence, out.key_algorithm) ||
        !read(q, key_info.end(), bit_string, out.key) || q != key_info.end())
        return false;
    // Nothing after the key is valid with or without the version field.
    if (p == end)
        return true;
    // Only the [3] wrapper may follow the key, and only in version 3. A unique identifier has
    // another tag, so it fails this read.
    tlv wrapper;
    if (!version_3 || !read(p, end, cert_extensions_tag, wrapper) || p != end)
        return false;
    q = wrapper.content;
    // The wrapper must hold the one SEQUENCE and nothing more.
    return read(q, wrapper.end(), sequence, out.extensions) &&
           q == wrapper.end();
}

} // namespace xtk::der
