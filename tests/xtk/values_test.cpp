// Times, integers, base64, file output, start-up and fatal errors.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/xtk.hpp"
#include "tests/xtk/builder.h"

namespace {

using namespace std::string_literals;

// Takes over a text handed out by the library: copies it, then gives it back through xtk_free, so
// callers hold only a std::string. A null becomes "(null)", because building a std::string from
// null is undefined and the marker shows up plainly in a failed comparison.
std::string take_text(char *text)
{
    std::string s = text != nullptr ? text : "(null)";
    xtk_free(text);
    return s;
}

// Both ways to the text give the same.
std::string time_text(const xtk_ber_time &t)
{
    char *text = nullptr;
    // EXPECT rather than ASSERT throughout, since gtest's ASSERT macros return without a value and
    // so cannot be used in a function that returns a string.
    EXPECT_EQ(xtk_ber_time_to_string(&t, &text), 0);
    char formatted[XTK_TIME_TEXT_SIZE];
    EXPECT_TRUE(xtk_ber_time_format(&t, formatted));
    const std::string made = take_text(text);
    EXPECT_EQ(formatted, made);
    return made;
}

TEST(Times, BothEncodingsAcrossCenturies)
{
    struct Case {
        std::string encoded;    // 13 characters UTCTime, 15 GeneralizedTime
        std::string text;
        int64_t seconds;
    };
    // Two-digit years 00 to 49 belong to 20xx and 50 to 99 to 19xx, so 49 and 50 lie a century
    // apart. Neighbouring seconds pin the joins: 1999 ends at 946684799 and 2000 starts at
    // 946684800; 2049 ends at 2524607999 in the short form and 2050 starts at 2524608000 in the
    // long one.
    const Case cases[] = {
        {"991231235959Z", "1999-12-31T23:59:59Z", 946684799},
        {"000101000000Z", "2000-01-01T00:00:00Z", 946684800},
        {"491231235959Z", "2049-12-31T23:59:59Z", 2524607999},
        {"500101000000Z", "1950-01-01T00:00:00Z", -631152000},
        {"20500101000000Z", "2050-01-01T00:00:00Z", 2524608000},
        {"19500101000000Z", "1950-01-01T00:00:00Z", -631152000},
        {"20240229154404Z", "2024-02-29T15:44:04Z", 1709221444},
        {"99991231235959Z", "9999-12-31T23:59:59Z", 253402300799},
        {"00010101000000Z", "0001-01-01T00:00:00Z", -62135596800},
    };
    for (const Case &c : cases) {
        xb::Crl spec;
        spec.this_update = c.encoded;
        spec.next_update = "";
        // The same encoding serves as a revocation date, so both places where a CRL holds a time
        // are checked against one expected value.
        spec.entries = {{"01", c.encoded}};
        const xb::Bytes der = xb::make_crl(spec);
        xtk_x509_crl *crl = xtk_x509_crl_allocate();
        ASSERT_EQ(xtk_x509_crl_decode(
                      reinterpret_cast<const unsigned char *>(der.data()),
                      der.size(), crl),
                  0);
        // next_update starts as a set time of 5 seconds. The getter has to overwrite it with an
        // unset one for the check below to pass; leaving it alone would fail.
        xtk_ber_time this_update{}, next_update{1, 5};
        ASSERT_TRUE(xtk_x509_crl_get_update_times(crl, &this_update,
                                                  &next_update));
        ASSERT_TRUE(xtk_ber_time_available(&this_update)) << c.encoded;
        EXPECT_FALSE(xtk_ber_time_available(&next_update));
        EXPECT_EQ(this_update.seconds, c.seconds) << c.encoded;
        EXPECT_EQ(time_text(this_update), c.text);
        xtk_ber_time date{};
        ASSERT_TRUE(xtk_x509_revoked_get_revocation_date(
            xtk_x509_crl_get_revoked(crl), &date));
        EXPECT_EQ(date.seconds, c.seconds);
        xtk_x509_crl_free(crl);
    }
    // An unset time still hands out a text.
    const xtk_ber_time unset{};
    // The call reports failure yet still allocates, so the text must be freed on this path too.
    char *text = nullptr;
    EXPECT_NE(xtk_ber_time_to_string(&unset, &text), 0);
    EXPECT_EQ(take_text(text), "");
    // Starts as "x" so that an empty result proves the formatter wrote a terminator even though it
    // returned false.
    char formatted[XTK_TIME_TEXT_SIZE] = "x";
    EXPECT_FALSE(xtk_ber_time_format(&unset, formatted));
    EXPECT_STREQ(formatted, "");
}

// A walk's texts are the formatter's, whatever came before each time: the
// same day, the next, a jump back, years of other widths and unset times.
TEST(Times, AWalksTextsAreTheFormattersTexts)
{
    std::vector<xtk_ber_time> walk;
    // Pairs on either side of a boundary: the epoch, the ends of the days next to it, the turn of
    // 2024 to 2025, the end of year 9999 and the start of year 0. The last ones test the
    // arithmetic: INT64_MIN + 86399 is the lowest value from which a day less one second can be
    // subtracted without overflow.
    const int64_t marks[] = {0,           -1,           86399,          86400,
                             -86400,      -86401,       1735689599,     1735689600,
                             253402300799, 253402300800, -62167219200,  -62167219201,
                             INT64_MAX / 2, -INT64_MAX / 2, INT64_MAX,   INT64_MIN,
                             INT64_MIN + 86399};
    for (const int64_t mark : marks) {
        // Set, unset, then the same time again: an unset time in between must not disturb the text
        // of the one after it.
        walk.push_back({1, mark});
        walk.push_back({});
        walk.push_back({1, mark});
    }
    // Steps of a few seconds over days, as the entries of a large CRL,
    // both ways across midnight and the years.
    for (int64_t t = 1704067200 - 200000; t < 1704067200 + 200000; t += 977)
        walk.push_back({1, t});
    // Runs downwards, so the year shrinks from five digits to four on the way and a longer text is
    // followed by a shorter one.
    for (int64_t t = 253402300799 + 5000; t > 253402300799 - 5000; t -= 613)
        walk.push_back({1, t});
    // Crosses zero, where rounding matters: -1 / 86400 is 0 in C++, but second -1 belongs to the
    // day before the epoch.
    for (int64_t t = -5000; t < 5000; t += 31)
        walk.push_back({1, t});
    // One object has to serve the whole walk. Made afresh inside the loop, it could carry nothing
    // from one time to the next and the order of the walk would test nothing.
    xtk_time_texts texts;
    for (const xtk_ber_time &t : walk) {
        SCOPED_TRACE(t.seconds);
        char expected[XTK_TIME_TEXT_SIZE], room[XTK_TIME_TEXT_SIZE];
        // The filler makes a missing terminator visible, since room[text.size()] would then still
        // be '?'. For an unset time the view is empty but must still point at room, with the
        // terminator in its first byte.
        std::memset(room, '?', sizeof room);
        const bool set = xtk_ber_time_format(&t, expected);
        const std::string_view text = texts.format(t, room);
        EXPECT_EQ(text, expected);
        EXPECT_EQ(text.data(), room);
        EXPECT_EQ(room[text.size()], '\0');
        EXPECT_EQ(text.empty(), !set);
    }
}

// Owns one xtk_mprz from init to clear, so a test that leaves early through an ASSERT still
// releases it.
struct Integer {
    xtk_mprz value;
    Integer() { xtk_mprz_init(&value); }
    ~Integer() { xtk_mprz_clear(&value); }
    // The bytes are the magnitude, most significant first, and the sign is separate: "\x0f\xff" is
    // 4095, and "\x02" with negative set is -2. Delegating to the default constructor initialises
    // the value before it is set.
    Integer(const std::string &bytes, bool negative) : Integer()
    {
        xtk_mprz_set_bytes(&value,
                           {reinterpret_cast<const unsigned char *>(bytes.data()),
                            bytes.size()},
                           negative);
    }
    // A null buffer asks the library to allocate the text, which take_text then frees. A refused
    // base would read as "(null)".
    std::string in(int base) const
    {
        return take_text(xtk_mprz_get_str_compat(nullptr, base, &value));
    }
};

TEST(Integers, TextsAndBitCounts)
{
    struct Case {
        std::string bytes;
        bool negative;
        std::string hex;
        std::string decimal;
        int bits;
    };
    // The s suffix keeps zero bytes that a plain literal would be cut at. Leading zeros add
    // neither digits nor bits, and zero has no sign and 0 bits. Bits are counted on the magnitude:
    // 01 23 ... ef has 1 bit in its top byte and 7 * 8 below, so 57, although negative.
    const Case cases[] = {
        {"", false, "0", "0", 0},
        {"\0\0\0"s, false, "0", "0", 0},
        {"\0"s, true, "0", "0", 0},
        {"\0\x01"s, false, "1", "1", 1},
        {"\x0f\xff", false, "fff", "4095", 12},
        {"\x80", true, "-80", "-128", 8},
        {"\0\0\x01\0"s, false, "100", "256", 9},
        {std::string(20, '\xff'), false, std::string(40, 'f'),
         "1461501637330902918203684832716283019655932542975", 160},
        {"\x01\x23\x45\x67\x89\xab\xcd\xef", true, "-123456789abcdef",
         "-81985529216486895", 57},
    };
    for (const Case &c : cases) {
        const Integer i(c.bytes, c.negative);
        EXPECT_EQ(i.in(16), c.hex);
        EXPECT_EQ(i.in(10), c.decimal);
        EXPECT_EQ(xtk_mprz_get_size(&i.value, 2), c.bits) << c.hex;
        // The same text in caller storage: in room of its length exactly,
        // and none in a byte less.
        std::string room(c.hex.size(), '?');
        // The length includes the minus sign but no terminator: "-80" fits in three bytes and is
        // refused in two.
        EXPECT_EQ(xtk_mprz_hex(&i.value, room), std::optional<std::string_view>(c.hex));
        EXPECT_EQ(xtk_mprz_hex(&i.value, std::span<char>(room).first(room.size() - 1)),
                  std::nullopt)
            << c.hex;
    }
    // Base 16 is base 2 in groups of four, for every byte at every place
    // and every length: the words of digits and the bytes left after them.
    for (size_t length = 1; length <= 21; ++length) {
        // The seed is added at each place, so over 256 seeds a place takes all byte values; 97
        // makes neighbouring bytes differ. With seed 200, place 1 gets 297, which wraps to 41. Odd
        // seeds give negative values.
        for (unsigned seed = 0; seed < 256; ++seed) {
            std::string bytes(length, '\0');
            for (size_t j = 0; j < length; ++j)
                bytes[j] = static_cast<char>(seed + j * 97);
            const Integer i(bytes, seed % 2 == 1);
            std::string bits = i.in(2);
            const bool negative = bits[0] == '-';
            // The sign goes before padding, or it would be counted as a digit and shift the
            // groups.
            if (negative)
                bits.erase(0, 1);
            // Pads on the left to whole groups of four. For 0x1f, "11111" gets three zeros and
            // reads 0001 1111, so "1f". The outer % 4 turns a padding of four into none, which
            // would otherwise add a leading "0" digit.
            bits.insert(0, (4 - bits.size() % 4) % 4, '0');
            std::string grouped = negative ? "-" : "";
            for (size_t k = 0; k < bits.size(); k += 4)
                grouped += "0123456789abcdef"[std::stoi(bits.substr(k, 4), nullptr, 2)];
            if (grouped == "-0" || grouped.empty())
                grouped = "0";
            ASSERT_EQ(i.in(16), grouped) << length << " " << seed;
            char room[XTK_MPRZ_HEX_ROOM];
            EXPECT_EQ(xtk_mprz_hex(&i.value, room), std::optional<std::string_view>(grouped));
        }
    }
    // The widest integer that the room promises to hold fills it.
    char any_serial[XTK_MPRZ_HEX_ROOM];
    // 64 bytes with a nonzero top digit give 128 digits, and the minus makes 129. The size check
    // ties XTK_MPRZ_HEX_ROOM to exactly that, with no byte for a terminator.
    const Integer widest(std::string(64, '\x80'), true);
    EXPECT_EQ(widest.in(16).size(), sizeof any_serial);
    EXPECT_EQ(xtk_mprz_hex(&widest.value, any_serial), std::optional<std::string_view>(widest.in(16)));
    // 0x050f is 1295, or 35 * 36 + 35, so both digits in base 36 are the highest one.
    const Integer zz("\x05\x0f", false);
    EXPECT_EQ(zz.in(36), "zz");
    EXPECT_EQ(zz.in(2), "10100001111");
    // Bases 2 and 36 work above; the ones just outside that range give null.
    EXPECT_EQ(xtk_mprz_get_str_compat(nullptr, 1, &zz.value), nullptr);
    EXPECT_EQ(xtk_mprz_get_str_compat(nullptr, 37, &zz.value), nullptr);
    char buffer[8];
    // A caller's buffer is refused even though "50f" would fit in it. Null means nothing was
    // allocated, so there is nothing to free.
    EXPECT_EQ(xtk_mprz_get_str_compat(buffer, 16, &zz.value), nullptr);

    // Reuse of one integer for a shorter value keeps nothing of the longer.
    Integer reused(std::string(9, '\x7f'), true);
    // The old value was negative, so its sign has to go as well as its extra bytes.
    xtk_mprz_set_bytes(&reused.value,
                       {reinterpret_cast<const unsigned char *>("\x02"), 1}, false);
    EXPECT_EQ(reused.in(16), "2");
}

TEST(Integers, Compare)
{
    const Integer minus_two("\x02", true), minus_one("\x01", true),
        zero("", false), one("\0\x01"s, false), big("\x01\x00"s, false);
    // Must stay in ascending order, because the expected result is the comparison of the indexes.
    // -2 comes before -1, so the larger magnitude has to sort lower among negatives, and one and
    // big are both two bytes long, so length cannot decide.
    const Integer *order[] = {&minus_two, &minus_one, &zero, &one, &big};
    for (size_t a = 0; a < 5; ++a)
        for (size_t b = 0; b < 5; ++b) {
            const std::strong_ordering expected = a <=> b;
            EXPECT_TRUE(xtk_mprz_compare(&order[a]->value, &order[b]->value) ==
                        expected)
                << a << " " << b;
        }
}

TEST(Integers, SerialNumbersAsEncoded)
{
    struct Case {
        std::string serial;
        std::string hex;
    };
    // DER integers are two's complement: 80 needs the bytes 00 80, while -80 is the single byte
    // 80. The expected text is lower case without leading zeros, so "-05" reads back as "-5".
    const Case cases[] = {
        {"0", "0"},
        {"-05", "-5"},
        {"80", "80"},   // encoded with a leading zero byte
        {"-80", "-80"},
        {"0123456789ABCDEF0123456789ABCDEF01234567",
         "123456789abcdef0123456789abcdef01234567"},
    };
    xb::Crl spec;
    for (const Case &c : cases)
        spec.entries.push_back({c.serial});
    const xb::Bytes der = xb::make_crl(spec);
    xtk_x509_crl *crl = xtk_x509_crl_allocate();
    ASSERT_EQ(xtk_x509_crl_decode(
                  reinterpret_cast<const unsigned char *>(der.data()),
                  der.size(), crl),
              0);
    // Entries come back in the order they were pushed. The null check in the loop catches a list
    // that is too short, the one after it a list that is too long.
    xtk_x509_revoked *entry = xtk_x509_crl_get_revoked(crl);
    for (const Case &c : cases) {
        ASSERT_NE(entry, nullptr);
        Integer serial;
        ASSERT_TRUE(xtk_x509_revoked_get_serial_number(entry, &serial.value));
        EXPECT_EQ(serial.in(16), c.hex);
        entry = xtk_x509_revoked_get_next(entry);
    }
    EXPECT_EQ(entry, nullptr);
    xtk_x509_crl_free(crl);
}

std::string whitespace_removed(const std::string &in)
{
    return take_text(xtk_base64_remove_whitespace(
        reinterpret_cast<const unsigned char *>(in.data()), in.size()));
}

TEST(Base64, StrictDecoding)
{
    // All six white space characters of the C locale, at the start, between digits and at the end.
    EXPECT_EQ(whitespace_removed(" Q\tU\nJ\vD\fR\rA== "), "QUJDRA==");
    // Not white space in the C locale, whatever the process locale.
    EXPECT_EQ(whitespace_removed("Q\xa0Q\x85=="), "Q\xa0Q\x85==");
    // The result is a terminated string without a length, so a zero byte kept inside it would cut
    // it to "QQ"; the input is refused instead. The length is passed by hand because a std::string
    // made from the literal would stop at that zero.
    EXPECT_EQ(xtk_base64_remove_whitespace(
                  reinterpret_cast<const unsigned char *>("QQ\0=="), 5),
              nullptr);

    struct Case {
        const char *text;
        const char *decoded;    // null: refused
    };
    const Case cases[] = {
        {"QQ==", "A"},       {"QUI=", "AB"},      {"QUJD", "ABC"},
        {"QUJDRA==", "ABCD"}, {"", nullptr},       {"QQ", nullptr},
        {"QQ=", nullptr},    {"QUJ", nullptr},    {"QR==", nullptr},
        {"QUJ=", nullptr},   {"Q===", nullptr},   {"====", nullptr},
        {"QQ==QUJD", nullptr}, {"QU=D", nullptr}, {"QU*D", nullptr},
        {"QUJD\n", nullptr}, {"-_8=", nullptr},   {"QUJD=", nullptr},
    };
    for (const Case &c : cases) {
        // A marker value: a refused text must leave the count untouched.
        size_t count = 12345;
        unsigned char *bytes = xtk_base64_to_buf(c.text, &count);
        if (c.decoded == nullptr) {
            EXPECT_EQ(bytes, nullptr) << c.text;
            EXPECT_EQ(count, 12345u) << c.text;
        } else {
            ASSERT_NE(bytes, nullptr) << c.text;
            EXPECT_EQ(std::string(reinterpret_cast<char *>(bytes), count),
                      c.decoded);
        }
        xtk_free(bytes);
    }
}

class Files : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A writable array, because mkdtemp replaces the X characters in place.
        char pattern[] = "/tmp/xtk-files-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    // Binary mode and the stream buffer keep zero bytes. A file that cannot be opened reads as
    // empty.
    static std::string read(const std::filesystem::path &p)
    {
        std::ifstream in(p, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static bool write(const char *name, const std::string &bytes,
                      bool append = false)
    {
        return xtk_write_file(
            name, reinterpret_cast<const unsigned char *>(bytes.data()),
            bytes.size(), append);
    }
    std::filesystem::path dir;
};

TEST_F(Files, CreateTruncateAppendAndFailures)
{
    const std::string name = (dir / "out").string();
    // Mode 0666 less 027 is 0640. The mask belongs to the whole process, so it is put back
    // straight after the one write that needs it.
    const mode_t old_mask = umask(027);
    EXPECT_TRUE(write(name.c_str(), "first"));
    umask(old_mask);
    EXPECT_EQ(std::filesystem::status(name).permissions(),
              std::filesystem::perms(0640));
    // The leading zero byte shows that the length counts, not a terminator.
    EXPECT_TRUE(write(name.c_str(), "\0bc"s, true));
    EXPECT_EQ(read(name), "first\0bc"s);
    EXPECT_TRUE(write(name.c_str(), "x"));
    EXPECT_EQ(read(name), "x");
    const std::string appended = (dir / "new").string();
    EXPECT_TRUE(write(appended.c_str(), "y", true));
    EXPECT_EQ(read(appended), "y");

    EXPECT_FALSE(write((dir / "missing" / "out").c_str(), "x"));
    EXPECT_FALSE(write(dir.c_str(), "x"));
    // /dev/full opens normally and fails on writing, so the failure has to be noticed after the
    // open.
    EXPECT_FALSE(write("/dev/full", "x"));
}

TEST_F(Files, StandardOutputReportsFailedFlush)
{
    const std::string name = (dir / "stdout").string();
    // Output already buffered must reach the real stdout before descriptor 1 is redirected, or it
    // would land in the file.
    std::fflush(stdout);
    const int saved = dup(1);
    const int file = open(name.c_str(), O_WRONLY | O_CREAT, 0600);
    const int full = open("/dev/full", O_WRONLY);
    ASSERT_GE(saved, 0);
    dup2(file, 1);
    // The results are kept and checked only after stdout is restored, since a failing EXPECT
    // prints to stdout itself.
    const bool written = write(nullptr, "to stdout");
    // The first text must have been flushed by now, or it would go to /dev/full. The second is
    // short enough to sit in the stdio buffer, so its loss shows only if the call flushes and
    // checks the result.
    dup2(full, 1);
    const bool lost = write(nullptr, "lost");
    dup2(saved, 1);
    // The failed flush leaves the stream's error flag set, which would make stdout look broken to
    // later users.
    std::clearerr(stdout);
    close(saved);
    close(file);
    close(full);
    EXPECT_TRUE(written);
    EXPECT_FALSE(lost);
    EXPECT_EQ(read(name), "to stdout");
}

TEST_F(Files, PemLinesDecodeBack)
{
    // 48 bytes make exactly one line of 64 characters. 47 fill the same line with padding, 49
    // spill 4 characters onto a second, and 300 make 400 characters, so six full lines and one of
    // 16.
    for (size_t size : {0u, 1u, 47u, 48u, 49u, 300u}) {
        std::string bytes;
        for (size_t i = 0; i < size; ++i)
            bytes += static_cast<char>(i * 7 + 3);
        const std::string name = (dir / "pem").string();
        ASSERT_TRUE(xtk_write_file_base64(
            name.c_str(), "-----BEGIN X509 CRL-----", "-----END X509 CRL-----",
            reinterpret_cast<const unsigned char *>(bytes.data()), size));
        EXPECT_EQ(read(name), xb::to_pem(bytes, "X509 CRL")) << size;

        std::istringstream lines(read(name));
        std::string line, body;
        std::getline(lines, line);
        // A dash is not in the base64 alphabet, so it can only start the closing line.
        while (std::getline(lines, line) && line[0] != '-') {
            EXPECT_LE(line.size(), 64u);
            body += line;
        }
        // The decoder refuses an empty text, so the empty body is covered by the file comparison
        // alone.
        if (size > 0) {
            size_t count = 0;
            unsigned char *decoded = xtk_base64_to_buf(body.c_str(), &count);
            ASSERT_NE(decoded, nullptr);
            EXPECT_EQ(std::string(reinterpret_cast<char *>(decoded), count),
                      bytes);
            xtk_free(decoded);
        }
    }
    EXPECT_FALSE(xtk_write_file_base64(
        (dir / "none" / "pem").c_str(), "a", "b",
        reinterpret_cast<const unsigned char *>("x"), 1));
}

// A descriptor gets the bytes that a file of that name would, after what
// it holds already, and stays open.
TEST_F(Files, DescriptorsGetTheSameBytes)
{
    const std::string named = (dir / "named").string(), opened = (dir / "opened").string();
    const std::string der = "\x30\x03\x02\x01\x05"s;
    const auto *bytes = reinterpret_cast<const unsigned char *>(der.data());
    const int fd = open(opened.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    // The first round creates the named file and the second appends to it, while the descriptor
    // just carries on at its own offset. Both end up holding base64 block, raw bytes, base64
    // block, raw bytes.
    for (int round = 0; round < 2; round++) {
        ASSERT_TRUE(xtk_write_file_base64(named.c_str(), "-----BEGIN X-----",
                                          "-----END X-----", bytes, der.size(), round > 0));
        ASSERT_TRUE(xtk_write_file(named.c_str(), bytes, der.size(), true));
        ASSERT_TRUE(xtk_write_fd_base64(fd, "-----BEGIN X-----", "-----END X-----", bytes,
                                        der.size()));
        ASSERT_TRUE(xtk_write_fd(fd, bytes, der.size()));
    }
    // Success here shows that none of the writes closed the descriptor.
    EXPECT_EQ(close(fd), 0);
    EXPECT_EQ(read(opened), read(named));

    const int full = open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    EXPECT_FALSE(xtk_write_fd(full, bytes, der.size()));
    EXPECT_FALSE(xtk_write_fd_base64(full, "a", "b", bytes, der.size()));
    EXPECT_FALSE(xtk_write_fd_base64(full, nullptr, "b", bytes, der.size()));
    EXPECT_FALSE(xtk_write_fd(full, nullptr, 1));
    close(full);
}

TEST(Library, StartsWithDefaults)
{
    xtk_config config{};
    // Here 0 means success, whereas the initialize call returns true for it.
    EXPECT_EQ(xtk_x509_library_set_default_config(&config), 0);
    EXPECT_TRUE(xtk_x509_library_initialize(&config));
    // The config differs from the accepted one in this field alone.
    config.strict_der = 1;
    EXPECT_FALSE(xtk_x509_library_initialize(&config));
}

// gtest runs suites whose names end in DeathTest before the others.
TEST(LibraryDeathTest, FatalPrintsLineAndExitsWithOne)
{
    // The call runs in a child process, so its exit does not end the test program. The pattern is
    // matched against stderr and anchored at both ends: one line, with a newline that the format
    // string does not contain.
    EXPECT_EXIT(xtk_fatal("error: %s %d.", "max row width", 2048),
                ::testing::ExitedWithCode(1), "^error: max row width 2048\\.\n$");
}

} // namespace
