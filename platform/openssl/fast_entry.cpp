// Revoked entries of the usual shape, read straight from their DER: a
// positive serial number, a revocation date of the fixed forms and the entry
// extensions of RFC 5280 section 5.3.  Every entry of another shape goes to
// libcrypto, so this reader only ever takes what libcrypto takes, and reads
// it as libcrypto does.
#include "platform/openssl/der.h"
#include "platform/openssl/internal.h"

namespace xtk {

namespace {

// Days since 1970-01-01 in the proleptic Gregorian calendar, counted in
// eras of 400 years, whose length in days is fixed.
int64_t days_since_epoch(int64_t year, int month, int day)
{
    const int64_t y = month <= 2 ? year - 1 : year;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t year_of_era = y - era * 400;
    const int64_t shifted_month = month > 2 ? month - 3 : month + 9;
    const int64_t day_of_year = (153 * shifted_month + 2) / 5 + day - 1;
    const int64_t day_of_era = year_of_era * 365 + year_of_era / 4 -
                               year_of_era / 100 + day_of_year;
    return era * 146097 + day_of_era - 719468;
}

bool is_leap(int64_t year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int days_in_month(int64_t year, int month)
{
    static constexpr int days[12] = {31, 28, 31, 30, 31, 30,
                                     31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap(year) ? 29 : days[month - 1];
}

// Two decimal digits, or -1.
int two_digits(const unsigned char *p)
{
    const unsigned tens = p[0] - unsigned{'0'};
    const unsigned ones = p[1] - unsigned{'0'};
    if (tens > 9 || ones > 9)
        return -1;
    return static_cast<int>(tens * 10 + ones);
}

// The extensions this reader knows by their encoded OIDs, 2.5.29.21, 23,
// 24 and 29; every other one sends its entry to libcrypto.
int known_extension(const der::tlv &oid)
{
    if (oid.length != 3 || oid.content[0] != 0x55 || oid.content[1] != 0x1D)
        return -1;
    switch (oid.content[2]) {
    case 0x15:
        return XTK_EXT_REASON_CODE;
    case 0x17:
        return XTK_EXT_HOLD_INSTRUCTION_CODE;
    case 0x18:
        return XTK_EXT_INVALIDITY_DATE;
    case 0x1D:
        return XTK_EXT_CERTIFICATE_ISSUER;
    default:
        return -1;
    }
}

ext_value *value_slot(entry_view &view, int number)
{
    switch (number) {
    case XTK_EXT_REASON_CODE:
        return &view.reason;
    case XTK_EXT_HOLD_INSTRUCTION_CODE:
        return &view.hold;
    case XTK_EXT_INVALIDITY_DATE:
        return &view.invalidity;
    default:
        return nullptr;
    }
}

// Extension ::= SEQUENCE { extnID, critical BOOLEAN DEFAULT FALSE,
// extnValue OCTET STRING }.  libcrypto takes an explicit FALSE too.
bool read_extension(const der::tlv &extension, entry_view &view)
{
    const unsigned char *p = extension.content;
    const unsigned char *end = extension.end();
    der::tlv oid, flag, value;
    if (!der::read(p, end, der::tag::oid, oid))
        return false;
    bool critical = false;
    if (p < end && *p == der::tag::boolean) {
        if (!der::read(p, end, flag) || flag.length != 1 ||
            (flag.content[0] != 0x00 && flag.content[0] != 0xFF))
            return false;
        critical = flag.content[0] != 0;
    }
    if (!der::read(p, end, der::tag::octet_string, value) || p != end)
        return false;
    const int number = known_extension(oid);
    if (number < 0)
        return false;
    const uint32_t bit = 1u << number;
    view.extensions.present |= bit;
    if (critical)
        view.extensions.critical |= bit;
    // As find_extension: the first value, and critical if any one is.
    if (ext_value *slot = value_slot(view, number)) {
        if (!slot->present) {
            slot->present = true;
            slot->bytes = value.content;
            slot->length = value.length;
        }
        slot->critical = slot->critical || critical;
    }
    return true;
}

} // namespace

bool read_time(unsigned char tag, const unsigned char *text, size_t length,
               int64_t *seconds)
{
    int64_t year = 0;
    if (tag == der::tag::utc_time && length == 13) {
        // RFC 5280 section 4.1.2.5.1: two-digit years from 1950 to 2049.
        const int yy = two_digits(text);
        if (yy < 0)
            return false;
        year = yy < 50 ? 2000 + yy : 1900 + yy;
        text += 2;
    } else if (tag == der::tag::generalized_time && length == 15) {
        const int century = two_digits(text);
        const int yy = two_digits(text + 2);
        if (century < 0 || yy < 0)
            return false;
        year = century * 100 + yy;
        text += 4;
    } else {
        return false;
    }
    const int month = two_digits(text);
    const int day = two_digits(text + 2);
    const int hour = two_digits(text + 4);
    const int minute = two_digits(text + 6);
    const int second = two_digits(text + 8);
    if (text[10] != 'Z' || month < 1 || month > 12 || day < 1 ||
        day > days_in_month(year, month) || hour < 0 || hour > 23 ||
        minute < 0 || minute > 59 || second < 0 || second > 59)
        return false;
    *seconds = days_since_epoch(year, month, day) * 86400 + hour * 3600 +
               minute * 60 + second;
    return true;
}

bool read_entry(const unsigned char *content, size_t length,
                entry_view &out)
{
    const unsigned char *p = content;
    const unsigned char *end = content + length;
    der::tlv serial, date, extensions, extension;
    if (!der::read(p, end, der::tag::integer, serial) || serial.length == 0)
        return false;
    const unsigned char *magnitude = serial.content;
    size_t size = serial.length;
    // A negative serial number goes to libcrypto, and so does a padded one,
    // which it refuses (X.690 section 8.3.2).
    if ((magnitude[0] & 0x80) != 0)
        return false;
    if (magnitude[0] == 0 && size > 1) {
        if ((magnitude[1] & 0x80) == 0)
            return false;
        ++magnitude;
        --size;
    }
    if (p == end || (*p != der::tag::utc_time && *p != der::tag::generalized_time) ||
        !der::read(p, end, date) ||
        !read_time(date.tag, date.content, date.length, &out.revocation))
        return false;
    out.serial = magnitude;
    out.serial_length = size;
    out.extensions = {};
    out.reason = out.hold = out.invalidity = {};
    if (p == end)
        return true;
    if (!der::read(p, end, der::tag::sequence, extensions) || p != end)
        return false;
    for (p = extensions.content; p < extensions.end();)
        if (!der::read(p, extensions.end(), der::tag::sequence, extension) ||
            !read_extension(extension, out))
            return false;
    return true;
}

} // namespace xtk
