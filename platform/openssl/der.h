// A strict DER reader over a byte range, with no allocation: enough to find
// the parts of a CRL or a certificate and to read CRL entries in place.
// Whatever it does not take (BER forms among them) is left to libcrypto by
// its callers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace xtk::der {

// The universal tags that the readers meet (X.690 section 8).
namespace tag {
inline constexpr unsigned char boolean = 0x01;
inline constexpr unsigned char integer = 0x02;
inline constexpr unsigned char bit_string = 0x03;
inline constexpr unsigned char octet_string = 0x04;
inline constexpr unsigned char oid = 0x06;
inline constexpr unsigned char utc_time = 0x17;
inline constexpr unsigned char generalized_time = 0x18;
inline constexpr unsigned char sequence = 0x30;
} // namespace tag

// One element: its one-byte tag and where its header and content lie.
struct tlv {
    unsigned char tag = 0;
    const unsigned char *start = nullptr;    // the tag byte
    const unsigned char *content = nullptr;
    size_t length = 0;                       // of the content
    const unsigned char *end() const { return content + length; }
    size_t size() const { return static_cast<size_t>(end() - start); }
};

// Reads the element at p, which must lie wholly before end, and moves p
// past it.  False, p unmoved, unless the tag fits in one byte and the length
// is definite and in the fewest bytes (X.690 section 10.1).
inline bool read(const unsigned char *&p, const unsigned char *end, tlv &out)
{
    if (end - p < 2 || (p[0] & 0x1F) == 0x1F)
        return false;
    const unsigned char *q = p + 1;
    size_t length = *q++;
    if (length >= 0x80) {
        const size_t bytes = length & 0x7F;
        // 0x80 is the indefinite form; a first byte of 0 or a long form for
        // a length below 0x80 is not the shortest.
        if (bytes == 0 || bytes > sizeof(size_t) ||
            static_cast<size_t>(end - q) < bytes || q[0] == 0)
            return false;
        length = 0;
        for (size_t i = 0; i < bytes; ++i)
            length = length << 8 | *q++;
        if (length < 0x80)
            return false;
    }
    if (static_cast<size_t>(end - q) < length)
        return false;
    out.tag = p[0];
    out.start = p;
    out.content = q;
    out.length = length;
    p = q + length;
    return true;
}

// Reads the element at p only when it has the tag.
inline bool read(const unsigned char *&p, const unsigned char *end,
                 unsigned char tag, tlv &out)
{
    return p < end && *p == tag && read(p, end, out);
}

// The header of an element with this content length, in DER, written to
// out (at least 10 bytes); returns its size.
size_t put_header(unsigned char tag, size_t length, unsigned char *out);

// Where a CRL's parts lie (RFC 5280 section 5.1), found by reading it in
// DER: the TBSCertList and, inside it, the revokedCertificates field.
struct crl_layout {
    tlv certificate_list;
    tlv tbs;
    tlv entries;              // the SEQUENCE OF entries
};

// True when the bytes are exactly one SEQUENCE whose first element is a
// SEQUENCE with the fields of a TBSCertList in DER and with a list of
// entries.  Only the tags and lengths are looked at, never a value.
bool find_crl_layout(const unsigned char *bytes, size_t count,
                     crl_layout &out);

// Where a certificate's parts lie (RFC 5280 section 4.1), found by reading
// it in DER.  An optional part that is absent has tag 0.
struct cert_layout {
    tlv tbs;
    tlv serial;
    tlv signature;             // the TBSCertificate's AlgorithmIdentifier
    tlv issuer;
    tlv validity;
    tlv subject;
    tlv key_algorithm;
    tlv key;                   // the subjectPublicKey BIT STRING
    tlv extensions;            // the SEQUENCE OF Extension inside [3]
    tlv signature_algorithm;
    tlv signature_value;
};

// True when the bytes are exactly one SEQUENCE of a TBSCertificate, an
// algorithm and a BIT STRING, the TBSCertificate of version 1 without
// extensions or of version 3 (encoded as such), without unique
// identifiers.  As for CRLs only the tags and lengths are looked at, and
// the version.
bool find_cert_layout(const unsigned char *bytes, size_t count,
                      cert_layout &out);

} // namespace xtk::der
