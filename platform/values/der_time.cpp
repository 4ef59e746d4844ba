// The calendar of the toolkit's times, and the fixed forms of UTCTime and
// GeneralizedTime that DER readers take without libcrypto.
#include <cstring>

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

namespace {

// The date's fields of either form, "YYMMDD" or "YYYYMMDD", as days since
// 1970; false for a text of another length or one that names no date.
// *date_length is the date's length in the text.
bool read_date(unsigned char type, const unsigned char *text, size_t length,
               int64_t *days, size_t *date_length)
{
    int64_t year = 0;
    if (type == tag::utc_time && length == 13) {
        // RFC 5280 section 4.1.2.5.1: two-digit years from 1950 to 2049.
        const int yy = two_digits(text);
        if (yy < 0)
            return false;
        year = yy < 50 ? 2000 + yy : 1900 + yy;
        *date_length = 6;
    } else if (type == tag::generalized_time && length == 15) {
        const int century = two_digits(text);
        const int yy = two_digits(text + 2);
        if (century < 0 || yy < 0)
            return false;
        year = century * 100 + yy;
        *date_length = 8;
    } else {
        return false;
    }
    text += *date_length - 4;
    const int month = two_digits(text);
    const int day = two_digits(text + 2);
    if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month))
        return false;
    *days = days_from_civil(year, month, day);
    return true;
}

// "HHMMSSZ" as seconds of the day; false for any other text.
bool read_clock(const unsigned char *text, int64_t *seconds)
{
    const int hour = two_digits(text);
    const int minute = two_digits(text + 2);
    const int second = two_digits(text + 4);
    if (text[6] != 'Z' || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
        second < 0 || second > 59)
        return false;
    *seconds = hour * 3600 + minute * 60 + second;
    return true;
}

} // namespace

bool read_time(unsigned char type, const unsigned char *text, size_t length,
               int64_t *seconds)
{
    int64_t days = 0, clock = 0;
    size_t date_length = 0;
    if (!read_date(type, text, length, &days, &date_length) ||
        !read_clock(text + date_length, &clock))
        return false;
    *seconds = days * 86400 + clock;
    return true;
}

bool read_time(unsigned char type, const unsigned char *text, size_t length,
               int64_t *seconds, day_memo &memo)
{
    const size_t date_length = type == tag::utc_time ? 6 : 8;
    int64_t days = 0, clock = 0;
    // Compared at a fixed size, each, which takes no call.
    if (type == memo.type && length == date_length + 7 &&
        (date_length == 6 ? std::memcmp(text, memo.date, 6) == 0
                          : std::memcmp(text, memo.date, 8) == 0)) {
        days = memo.days;
    } else {
        size_t read_length = 0;
        if (!read_date(type, text, length, &days, &read_length))
            return false;
        memo.type = type;
        std::memcpy(memo.date, text, read_length);
        memo.days = days;
    }
    if (!read_clock(text + date_length, &clock))
        return false;
    *seconds = days * 86400 + clock;
    return true;
}

} // namespace xtk::der
