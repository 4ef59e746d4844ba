// The calendar of the toolkit's times, and the fixed forms of UTCTime and
// GeneralizedTime that DER readers take without libcrypto.
#include "platform/values/der.h"

namespace xtk::der {

namespace {

bool is_leap(int64_t year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// month must be 1 to 12, since it indexes the table; read_time tests that first.
int days_in_month(int64_t year, int month)
{
    static constexpr int days[12] = {31, 28, 31, 30, 31, 30,
                                     31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap(year) ? 29 : days[month - 1];
}

// Two decimal digits, or -1.
int two_digits(const unsigned char *p)
{
    // A character below '0' wraps to a huge unsigned value, so the one test against 9 catches both
    // sides.
    const unsigned tens = p[0] - unsigned{'0'};
    const unsigned ones = p[1] - unsigned{'0'};
    if (tens > 9 || ones > 9)
        return -1;
    return static_cast<int>(tens * 10 + ones);
}

} // namespace

bool read_time(unsigned char type, const unsigned char *text, size_t length,
               int64_t *seconds)
{
    int64_t year = 0;
    if (type == tag::utc_time && length == 13) {
        // RFC 5280 section 4.1.2.5.1: two-digit years from 1950 to 2049.
        const int yy = two_digits(text);
        if (yy < 0)
            return false;
        // 49 becomes 2049 and 50 becomes 1950.
        year = yy < 50 ? 2000 + yy : 1900 + yy;
        text += 2;
    } else if (type == tag::generalized_time && length == 15) {
        const int century = two_digits(text);
        const int yy = two_digits(text + 2);
        if (century < 0 || yy < 0)
            return false;
        year = century * 100 + yy;
        text += 4;
    } else {
        return false;
    }
    // With the year skipped, both forms have the same 11 characters left, "MMDDHHMMSSZ", so the
    // offsets serve both.
    const int month = two_digits(text);
    const int day = two_digits(text + 2);
    const int hour = two_digits(text + 4);
    const int minute = two_digits(text + 6);
    const int second = two_digits(text + 8);
    // The month's range must be tested before days_in_month uses it. The lower bounds also catch
    // the -1 of a pair that is not digits. A leap second, 60, is refused, and seconds stays
    // unwritten on every failure.
    if (text[10] != 'Z' || month < 1 || month > 12 || day < 1 ||
        day > days_in_month(year, month) || hour < 0 || hour > 23 ||
        minute < 0 || minute > 59 || second < 0 || second > 59)
        return false;
    *seconds = days_from_civil(year, month, day) * 86400 + hour * 3600 +
               minute * 60 + second;
    return true;
}

} // namespace xtk::der
