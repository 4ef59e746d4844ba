// The strict DER reader that finds a CRL's parts and reads its entries.
#include <gtest/gtest.h>

#include <string>

#include "platform/openssl/der.h"

namespace {

using namespace std::string_literals;

struct Case {
    const char *what;
    std::string bytes;
    bool taken;
    size_t content_length;  // when taken
};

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
            EXPECT_EQ(p, begin);
            continue;
        }
        EXPECT_EQ(element.tag, static_cast<unsigned char>(c.bytes[0]));
        EXPECT_EQ(element.length, c.content_length);
        EXPECT_EQ(element.end(), end);
        EXPECT_EQ(p, end);
        EXPECT_EQ(element.size(), c.bytes.size());
        // The same element, asked for by another tag, is not taken.
        p = begin;
        EXPECT_FALSE(xtk::der::read(p, end, 0x02, element));
        EXPECT_EQ(p, begin);
    }
}

TEST(Der, HeadersReadBack)
{
    for (size_t length : {size_t{0}, size_t{0x7f}, size_t{0x80}, size_t{0xff},
                          size_t{0x100}, size_t{0xffff}, size_t{0x10000},
                          size_t{0x2540be3}}) {
        unsigned char header[16];
        const size_t size = xtk::der::put_header(0x30, length, header);
        size_t length_bytes = 0;
        for (size_t rest = length; rest != 0; rest >>= 8)
            ++length_bytes;
        EXPECT_EQ(size, length < 0x80 ? 2 : 2 + length_bytes);
        std::string bytes(reinterpret_cast<const char *>(header), size);
        bytes.resize(size + length, 'x');
        const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
        xtk::der::tlv element;
        ASSERT_TRUE(xtk::der::read(p, p + bytes.size(), element)) << length;
        EXPECT_EQ(element.length, length);
    }
}

} // namespace
