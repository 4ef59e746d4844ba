// The strict DER reader that finds a CRL's parts and reads its entries,
// and its calendar.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/values/der.h"

namespace {

using namespace std::string_literals;

// Checks the DER reader, the header writer, the time reader and the calendar, by tables of
// accepted and refused input and by round trips. The reader works through a cursor that moves past
// an element on success and stays put on refusal, and the time reader likewise leaves its result
// alone when it refuses. Times can also be read through a day_memo that carries state from one
// call to the next, so a separate test compares those readings with plain ones.
struct Case {
    const char *what;
    std::string bytes;
    bool taken;
    size_t content_length;  // when taken
};

// Each accepted case is one element that fills its buffer. DER wants the shortest length form, so
// 81 02 is refused where 02 would do. The nine-byte length is 2 to the 64th: cut to 64 bits it
// would become 0 and pass for empty content. The s suffix keeps the zero bytes in the literals.
const Case cases[] = {
    {"short form", "\x04\x02\xaa\xbb"s, true, 2},
    {"empty content", "\x05\x00"s, true, 0},
    {"long form of one byte", "\x04\x81\x80"s + std::string(0x80, 'x'), true, 0x80},
    {"long form of two bytes", "\x04\x82\x01\x00"s + std::string(0x100, 'x'), true, 0x100},
    {"long form for a short length", "\x04\x81\x02\xaa\xbb"s, false, 0},
    {"long form with a leading zero", "\x04\x82\x00\x80"s + std::string(0x80, 'x'), false, 0},
    {"indefinite length", "\x30\x80\x05\x00\x00\x00"s, false, 0},
    {"content past the end", "\x04\x03\xaa\xbb"s, false, 0},
    {"length bytes past the end", "\x04\x82\x01"s, false, 0},
    {"a length beyond any buffer", "\x04\x88\xff\xff\xff\xff\xff\xff\xff\xff"s, false, 0},
    {"a length of nine bytes", "\x04\x89\x01\x00\x00\x00\x00\x00\x00\x00\x00"s, false, 0},
    {"a tag of more than one byte", "\x1f\x81\x01\x00"s, false, 0},
    {"only a tag", "\x04"s, false, 0},
    {"nothing", ""s, false, 0},
};

TEST(Der, ReadTable)
{
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const auto *begin = reinterpret_cast<const unsigned char *>(c.bytes.data());
        const unsigned char *end = begin + c.bytes.size();
        const unsigned char *p = begin;
        xtk::der::tlv element;
        ASSERT_EQ(xtk::der::read(p, end, element), c.taken);
        if (!c.taken) {
            // A refusal must not move the cursor, so a caller can try something else at the same
            // place.
            EXPECT_EQ(p, begin);
            continue;
        }
        EXPECT_EQ(element.tag, static_cast<unsigned char>(c.bytes[0]));
        EXPECT_EQ(element.length, c.content_length);
        EXPECT_EQ(element.end(), end);
        EXPECT_EQ(p, end);
        // size() counts the header too, while length is the content alone: 04 02 aa bb has size 4
        // and length 2.
        EXPECT_EQ(element.size(), c.bytes.size());
        // The same element, asked for by another tag, is not taken.
        p = begin;
        // No accepted case starts with tag 0x02, so this must fail for each, again without moving
        // the cursor.
        EXPECT_FALSE(xtk::der::read(p, end, 0x02, element));
        EXPECT_EQ(p, begin);
    }
}

TEST(Der, HeadersReadBack)
{
    // Most of these lie on either side of a point where the header grows: 0x7f and 0x80, 0xff and
    // 0x100, 0xffff and 0x10000.
    for (size_t length : {size_t{0}, size_t{0x7f}, size_t{0x80}, size_t{0xff},
                          size_t{0x100}, size_t{0xffff}, size_t{0x10000},
                          size_t{0x2540be3}}) {
        unsigned char header[16];
        const size_t size = xtk::der::put_header(0x30, length, header);
        size_t length_bytes = 0;
        // Counts the significant bytes of the length. 0x100 has two, so its header takes four: the
        // tag, 0x82, 0x01 and 0x00.
        for (size_t rest = length; rest != 0; rest >>= 8)
            ++length_bytes;
        EXPECT_EQ(size, length < 0x80 ? 2 : 2 + length_bytes);
        std::string bytes(reinterpret_cast<const char *>(header), size);
        // The content has to be really there, because the reader refuses an element that runs past
        // the end.
        bytes.resize(size + length, 'x');
        const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
        xtk::der::tlv element;
        ASSERT_TRUE(xtk::der::read(p, p + bytes.size(), element)) << length;
        EXPECT_EQ(element.length, length);
    }
}

struct TimeCase {
    const char *text;
    bool taken;
    // Counted from the start of 1970 in UTC, and negative before it.
    int64_t seconds;  // when taken
};

// Two-digit years from 50 to 99 fall in the 1900s and those from 00 to 49 in the 2000s. The
// refusals cover days and months that do not exist, hour 24, minute and second 60, a missing or
// misplaced Z, missing seconds and a leading space.
const TimeCase times[] = {
    {"700101000000Z", true, 0},
    {"691231235959Z", true, -1},
    {"500101000000Z", true, -631152000},          // UTCTime's first year
    {"491231235959Z", true, 2524607999},          // and its last
    {"19700101000000Z", true, 0},
    {"20000229120000Z", true, 951825600},         // 2000 is a leap year
    {"21000228000000Z", true, 4107456000},
    {"21000229000000Z", false, 0},                // 2100 is not
    {"19000229000000Z", false, 0},
    {"240229000000Z", true, 1709164800},
    {"230229000000Z", false, 0},
    {"00000101000000Z", true, -62167219200},
    {"99991231235959Z", true, 253402300799},
    {"250431000000Z", false, 0},
    {"251301000000Z", false, 0},
    {"250100000000Z", false, 0},
    {"250101240000Z", false, 0},
    {"250101006000Z", false, 0},
    {"250101000060Z", false, 0},
    {"250101000000+", false, 0},
    {"2501010000Z", false, 0},
    {"25010100000Z0", false, 0},
    {" 50101000000Z", false, 0},
};

TEST(Der, TimesOfTheFixedForms)
{
    for (const TimeCase &c : times) {
        SCOPED_TRACE(c.text);
        const std::string text = c.text;
        // Only 15 characters select GeneralizedTime. A text of any other length is tried as a
        // UTCTime, where the 11-character one must fail.
        const unsigned char type = text.size() == 15
                                       ? xtk::der::tag::generalized_time
                                       : xtk::der::tag::utc_time;
        // A marker that no row expects: still finding it after a refusal shows that the output was
        // not written.
        int64_t seconds = 12345;
        ASSERT_EQ(xtk::der::read_time(
                      type, reinterpret_cast<const unsigned char *>(text.data()),
                      text.size(), &seconds),
                  c.taken);
        EXPECT_EQ(seconds, c.taken ? c.seconds : 12345);
        if (!c.taken)
            continue;
        // Either tag takes only its own length.
        const unsigned char other = type == xtk::der::tag::utc_time
                                        ? xtk::der::tag::generalized_time
                                        : xtk::der::tag::utc_time;
        EXPECT_FALSE(xtk::der::read_time(
            other, reinterpret_cast<const unsigned char *>(text.data()),
            text.size(), &seconds));
    }
}

// Read after any other time of the table, as a CRL's entries are, a time
// reads as it does alone: the memo of the date before never lets a text
// through that the plain reading refuses, nor changes a result.
TEST(Der, TimesReadAfterOthersReadAsAlone)
{
    // A null memo selects the plain reading, so both ways go through one helper and differ in
    // nothing else.
    const auto read = [](const std::string &text, int64_t *seconds, xtk::der::day_memo *memo) {
        const unsigned char type =
            text.size() == 15 ? xtk::der::tag::generalized_time : xtk::der::tag::utc_time;
        const auto *bytes = reinterpret_cast<const unsigned char *>(text.data());
        return memo ? xtk::der::read_time(type, bytes, text.size(), seconds, *memo)
                    : xtk::der::read_time(type, bytes, text.size(), seconds);
    };
    // Beside the table, the same dates with clocks that do not read.
    std::vector<std::string> texts = {"250101235959Z", "250101240000Z", "2501012359590",
                                      "20250101000000Z", "20250101006000Z", "250101000000Z"};
    for (const TimeCase &c : times)
        texts.emplace_back(c.text);
    for (const std::string &before : texts) {
        xtk::der::day_memo memo;
        int64_t ignored = 0;
        // The result does not matter. A text that is refused here may also leave something in the
        // memo, and the next reading must not be misled by it.
        read(before, &ignored, &memo);
        for (const std::string &text : texts) {
            SCOPED_TRACE(before + " then " + text);
            int64_t alone = 12345, after = 12345;
            // A copy for each text, so that it follows directly after before and not after the
            // other texts of the inner loop.
            xtk::der::day_memo walked = memo;
            ASSERT_EQ(read(text, &after, &walked), read(text, &alone, nullptr));
            EXPECT_EQ(after, alone);
        }
    }
    // A UTCTime's date bytes are a GeneralizedTime's first six: the type
    // tells them apart.
    xtk::der::day_memo memo;
    int64_t seconds = 0;
    // As a UTCTime, 199912 would be year 19, month 99, which is refused. A memo that compared only
    // those six bytes could take it for the date just read.
    ASSERT_TRUE(read("19991231000000Z", &seconds, &memo));
    ASSERT_TRUE(read("199912000000Z", &seconds, &memo) ==
                read("199912000000Z", &seconds, nullptr));
}

// Days and dates are each other's inverse, across eras and before year 0.
TEST(Der, CalendarRoundTrips)
{
    // Runs from roughly 220 years before year 0 to beyond the year 10000. The step of 997 days
    // makes the samples land on varying days and months.
    for (int64_t days = -800000; days <= 3000000; days += 997) {
        const xtk::der::civil_date date = xtk::der::civil_from_days(days);
        ASSERT_EQ(xtk::der::days_from_civil(date.year, date.month, date.day),
                  days);
        // The following day either adds one to the day or starts the next month. The remainder
        // turns December into January: 12 % 12 + 1 is 1.
        const xtk::der::civil_date next = xtk::der::civil_from_days(days + 1);
        EXPECT_TRUE(next.day == date.day + 1 ||
                    (next.day == 1 && (next.month == date.month % 12 + 1)))
            << date.year << "-" << date.month << "-" << date.day;
    }
}

} // namespace
