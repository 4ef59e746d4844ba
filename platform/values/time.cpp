// BER times: reading UTCTime and GeneralizedTime, and their text.
#include <array>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string_view>

#include "platform/values/der.h"
#include "platform/values/values.h"
#include "platform/xtk.hpp"

namespace {

int64_t floor_div(int64_t a, int64_t b)
{
    return a / b - (a % b != 0 && (a % b < 0) != (b < 0) ? 1 : 0);
}

// Every number below 100 as two digits, so that a field takes one lookup.
constexpr std::array<std::array<char, 2>, 100> digit_pairs = [] {
    std::array<std::array<char, 2>, 100> pairs{};
    for (size_t n = 0; n < pairs.size(); ++n)
        pairs[n] = {static_cast<char>('0' + n / 10), static_cast<char>('0' + n % 10)};
    return pairs;
}();

// A value from 0 to 99 as two digits.
void put_pair(char *out, int64_t value)
{
    std::memcpy(out, digit_pairs[static_cast<size_t>(value)].data(), 2);
}

// "YYYY-MM-DDT" at text, for a year of four digits; false for any other.
bool put_date(const xtk::der::civil_date &date, char *text)
{
    if (date.year < 0 || date.year > 9999)
        return false;
    put_pair(text, date.year / 100);
    put_pair(text + 2, date.year % 100);
    text[4] = '-';
    put_pair(text + 5, date.month);
    text[7] = '-';
    put_pair(text + 8, date.day);
    text[10] = 'T';
    return true;
}

// "HH:MM:SSZ" and the NUL after the date, from the seconds of the day, in
// 32 bits: below 86400, and cheaper to divide.
void put_clock(int64_t seconds_of_day, char *text)
{
    const auto rest = static_cast<uint32_t>(seconds_of_day);
    put_pair(text + 11, rest / 3600);
    text[13] = ':';
    put_pair(text + 14, rest / 60 % 60);
    text[16] = ':';
    put_pair(text + 17, rest % 60);
    text[19] = 'Z';
    text[20] = '\0';
}

constexpr size_t date_length = 11;
constexpr size_t text_length = 20;

char *copy_text(const char *text)
{
    const size_t size = std::strlen(text) + 1;
    auto *copy = static_cast<char *>(xtk_malloc(size));
    if (copy != nullptr)
        std::memcpy(copy, text, size);
    return copy;
}

} // namespace

namespace xtk {

bool time_from_asn1(const ASN1_TIME *time, xtk_ber_time *out)
{
    *out = xtk_ber_time{};
    // A null time would read as the present moment.
    if (time == nullptr)
        return false;
    struct tm tm {};
    if (ASN1_TIME_to_tm(time, &tm) != 1)
        return false;
    const int64_t days = der::days_from_civil(
        int64_t{tm.tm_year} + 1900, int64_t{tm.tm_mon} + 1, tm.tm_mday);
    out->seconds = days * 86400 + int64_t{tm.tm_hour} * 3600 +
                   int64_t{tm.tm_min} * 60 + tm.tm_sec;
    out->set = 1;
    return true;
}

} // namespace xtk

int xtk_ber_time_available(const xtk_ber_time *time)
{
    return time != nullptr && time->set != 0;
}

bool xtk_ber_time_format(const xtk_ber_time *time,
                         std::span<char, XTK_TIME_TEXT_SIZE> room)
{
    char *text = room.data();
    // An unset time still gets a text, so that no caller prints a null.
    if (!xtk_ber_time_available(time)) {
        text[0] = '\0';
        return false;
    }
    const int64_t days = floor_div(time->seconds, 86400);
    // The remainder itself: seconds - days * 86400 overflows on the first
    // day of int64_t.
    int64_t rest = time->seconds % 86400;
    rest += rest < 0 ? 86400 : 0;
    const xtk::der::civil_date date = xtk::der::civil_from_days(days);
    // Years of four digits, every year a CRL can name, need no formatter:
    // a report prints one or two times per revoked entry.
    if (put_date(date, text)) {
        put_clock(rest, text);
        return true;
    }
    std::snprintf(text, XTK_TIME_TEXT_SIZE,
                  "%04" PRId64 "-%02" PRId64 "-%02" PRId64 "T%02" PRId64
                  ":%02" PRId64 ":%02" PRId64 "Z",
                  date.year, date.month, date.day, rest / 3600,
                  rest / 60 % 60, rest % 60);
    return true;
}

int xtk_ber_time_to_string(const xtk_ber_time *time, char **text)
{
    if (text == nullptr)
        return 1;
    char buffer[XTK_TIME_TEXT_SIZE];
    const int result = xtk_ber_time_format(time, buffer) ? 0 : 1;
    *text = copy_text(buffer);
    return *text == nullptr ? 1 : result;
}

std::string_view xtk_time_texts::format(const xtk_ber_time &time,
                                        std::span<char, XTK_TIME_TEXT_SIZE> room)
{
    char *text = room.data();
    if (!xtk_ber_time_available(&time)) {
        text[0] = '\0';
        return {text, 0};
    }
    // Within the day kept, no division: the difference is unsigned and
    // below a day's seconds.
    auto rest = static_cast<uint64_t>(time.seconds) - static_cast<uint64_t>(day_start_);
    if (day_start_ == no_day || rest >= 86400) {
        const int64_t days = floor_div(time.seconds, 86400);
        if (!put_date(xtk::der::civil_from_days(days), date_)) {
            // Outside four-digit years, as rare as they are, nothing is kept.
            day_start_ = no_day;
            xtk_ber_time_format(&time, room);
            return {text, std::strlen(text)};
        }
        day_start_ = days * 86400;
        rest = static_cast<uint64_t>(time.seconds - day_start_);
    }
    std::memcpy(text, date_, date_length);
    put_clock(static_cast<int64_t>(rest), text);
    return {text, text_length};
}
