// A strict DER reader over a byte range, with no allocation: enough to find
// the parts of a CRL or a certificate and to read CRL entries in place; and
// the one calendar of the toolkit's times.  Whatever it does not take (BER
// forms among them) is left to libcrypto by its callers, and it needs no
// libcrypto itself.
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
inline constexpr unsigned char enumerated = 0x0A;
inline constexpr unsigned char utc_time = 0x17;
inline constexpr unsigned char generalized_time = 0x18;
inline constexpr unsigned char sequence = 0x30;
inline constexpr unsigned char set = 0x31;
// Context-specific and constructed: the [0] and [3] EXPLICIT wrappers of
// RFC 5280's version and extensions fields.
inline constexpr unsigned char explicit_0 = 0xA0;
inline constexpr unsigned char explicit_3 = 0xA3;

inline constexpr bool is_time(unsigned char t)
{
    return t == utc_time || t == generalized_time;
}
} // namespace tag

// The two contents of a BOOLEAN in DER (X.690 section 11.1).
inline constexpr unsigned char boolean_false = 0x00;
inline constexpr unsigned char boolean_true = 0xFF;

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

// Reads the element at p only when its tag is a time's.
inline bool read_time_element(const unsigned char *&p, const unsigned char *end,
                              tlv &out)
{
    return p < end && tag::is_time(*p) && read(p, end, out);
}

// The magnitude of an INTEGER that is not negative, big-endian, without the
// zero byte that keeps its top bit from reading as a sign; false for a
// negative one and for one not in the fewest bytes (X.690 section 8.3.2).
inline bool magnitude(const tlv &integer, const unsigned char *&bytes,
                      size_t &size)
{
    constexpr unsigned char sign = 0x80;
    const unsigned char *p = integer.content;
    if (integer.length == 0 || (p[0] & sign) != 0)
        return false;
    if (p[0] == 0 && integer.length > 1) {
        if ((p[1] & sign) == 0)
            return false;
        bytes = p + 1;
        size = integer.length - 1;
        return true;
    }
    bytes = p;
    size = integer.length;
    return true;
}

// The arc under id-ce, 2.5.29 (RFC 5280 section 4.2.1), that an OID's
// content names when it is one of id-ce's one-byte arcs; -1 otherwise.
inline int id_ce_arc(const tlv &oid)
{
    if (oid.length != 3 || oid.content[0] != 0x55 || oid.content[1] != 0x1D ||
        oid.content[2] >= 0x80)
        return -1;
    return oid.content[2];
}

// The content of id-pe, 1.3.6.1.5.5.7.1 (RFC 5280 section 4.2.2).
inline constexpr unsigned char id_pe[] = {0x2B, 0x06, 0x01, 0x05,
                                          0x05, 0x07, 0x01};

// ---- the calendar

// Days since 1970-01-01 of a date in the proleptic Gregorian calendar, for
// any year (no time_t range, no time zone), and back.  Inline: a report
// turns one or two times per entry into text.
struct civil_date {
    int64_t year;
    int64_t month;
    int64_t day;
};

// Counted in eras of 400 years, whose length in days is fixed, from a year
// that starts in March, so that a leap day ends it.
inline constexpr int64_t days_from_civil(int64_t year, int64_t month,
                                        int64_t day)
{
    year -= month <= 2 ? 1 : 0;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t year_of_era = year - era * 400;
    const int64_t day_of_year =
        (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const int64_t day_of_era = year_of_era * 365 + year_of_era / 4 -
                               year_of_era / 100 + day_of_year;
    return era * 146097 + day_of_era - 719468;
}

inline constexpr civil_date civil_from_days(int64_t days)
{
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t day_of_era = days - era * 146097;
    const int64_t year_of_era =
        (day_of_era - day_of_era / 1460 + day_of_era / 36524 -
         day_of_era / 146096) / 365;
    const int64_t day_of_year =
        day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const int64_t shifted_month = (5 * day_of_year + 2) / 153;
    const int64_t day = day_of_year - (153 * shifted_month + 2) / 5 + 1;
    const int64_t month = shifted_month < 10 ? shifted_month + 3
                                             : shifted_month - 9;
    return {year_of_era + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

// ---- der_time.cpp

// A UTCTime "YYMMDDHHMMSSZ" or GeneralizedTime "YYYYMMDDHHMMSSZ", the
// content of an element with that tag, that names a real moment, as
// seconds since 1970; false for every other text.
bool read_time(unsigned char type, const unsigned char *text, size_t length,
               int64_t *seconds);

// The last date that the reading below took, for a reader of many times in
// a row (a CRL's entries fall on few days): a time of the same date skips
// the date's checks and the calendar.  type 0 keeps none.
struct day_memo {
    unsigned char type = 0;
    unsigned char date[8] = {};  // "YYMMDD" or "YYYYMMDD"
    int64_t days = 0;
};

// As read_time, the memo used and updated.
bool read_time(unsigned char type, const unsigned char *text, size_t length,
               int64_t *seconds, day_memo &memo);

// ---- der.cpp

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
