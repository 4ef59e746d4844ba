// Base64 (RFC 4648 section 4): strict decoding, encoding for PEM.
#include <cstdint>
#include <cstring>

#include "platform/values/values.h"

namespace {

const char alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The inverse of alphabet. Everything outside it gives -1, "=" and white space included, so
// callers must strip or handle those first.
int digit_value(unsigned char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

} // namespace

namespace xtk {

// The C locale's white space, whatever the process locale says.
bool is_c_space(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
           c == '\r';
}

std::string base64_encode(const unsigned char *bytes, size_t count)
{
    std::string text;
    // Four characters for each started group of three bytes: 4 bytes give (4 + 2) / 3 * 4 = 8.
    text.reserve((count + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= count; i += 3) {
        // Three bytes form one 24-bit word, cut into four 6-bit digits from the top: "Man" is
        // 0x4D616E, digits 19, 22, 5, 46, so "TWFu".
        const uint32_t word = uint32_t{bytes[i]} << 16 |
                              uint32_t{bytes[i + 1]} << 8 | bytes[i + 2];
        text += alphabet[word >> 18];
        text += alphabet[word >> 12 & 63];
        text += alphabet[word >> 6 & 63];
        text += alphabet[word & 63];
    }
    // One byte fills the first digit and two bits of the second, whose other four bits stay zero:
    // "M" gives "TQ==".
    if (count - i == 1) {
        const uint32_t word = uint32_t{bytes[i]} << 16;
        text += alphabet[word >> 18];
        text += alphabet[word >> 12 & 63];
        text += "==";
    } else if (count - i == 2) {
        const uint32_t word =
            uint32_t{bytes[i]} << 16 | uint32_t{bytes[i + 1]} << 8;
        text += alphabet[word >> 18];
        text += alphabet[word >> 12 & 63];
        text += alphabet[word >> 6 & 63];
        text += '=';
    }
    return text;
}

} // namespace xtk

char *xtk_base64_remove_whitespace(const unsigned char *bytes, size_t count)
{
    // A count of SIZE_MAX would make count + 1 wrap to 0. A null pointer with a zero count is fine
    // and yields an empty string.
    if ((bytes == nullptr && count > 0) || count == SIZE_MAX)
        return nullptr;
    auto *text = static_cast<char *>(xtk_malloc(count + 1));
    if (text == nullptr)
        return nullptr;
    size_t used = 0;
    for (size_t i = 0; i < count; ++i) {
        // A NUL would cut the text short and hide what follows it.
        if (bytes[i] == '\0') {
            xtk_free(text);
            return nullptr;
        }
        if (!xtk::is_c_space(bytes[i]))
            text[used++] = static_cast<char>(bytes[i]);
    }
    text[used] = '\0';
    return text;
}

// Only the canonical form: whole quads, "=" only as the padding of the
// last one, and the bits that padding leaves over zero (RFC 4648 3.5).
unsigned char *xtk_base64_to_buf(const char *text, size_t *count)
{
    if (text == nullptr || count == nullptr)
        return nullptr;
    const auto *p = reinterpret_cast<const unsigned char *>(text);
    const size_t length = std::strlen(text);
    // A length of at least 4 also keeps the look at the last two characters below inside the text.
    if (length == 0 || length % 4 != 0)
        return nullptr;
    size_t pad = 0;
    if (p[length - 1] == '=')
        pad = p[length - 2] == '=' ? 2 : 1;
    const size_t size = length / 4 * 3 - pad;
    auto *out = static_cast<unsigned char *>(xtk_malloc(size));
    if (out == nullptr)
        return nullptr;
    size_t used = 0;
    for (size_t i = 0; i < length; i += 4) {
        // Padding is skipped only at the end of the last quad. An "=" anywhere else reaches
        // digit_value and fails, as the second one in "A===" does.
        const size_t chars = i + 4 == length ? 4 - pad : 4;
        uint32_t word = 0;
        for (size_t k = 0; k < 4; ++k) {
            // Padded places count as zero digits, so word holds 24 bits in every quad.
            const int value = k < chars ? digit_value(p[i + k]) : 0;
            if (value < 0) {
                xtk_free(out);
                return nullptr;
            }
            word = word << 6 | static_cast<uint32_t>(value);
        }
        const size_t produced = chars - 1;
        // The mask covers the bits below the bytes produced. "TR==" gives 0x4D1000, and with one
        // byte produced the mask 0xFFFF finds 0x1000, so it is refused; "TQ==" gives 0x4D0000 and
        // passes. A full quad has a mask of 0.
        if ((word & (0xFFFFFFu >> (8 * produced))) != 0) {
            xtk_free(out);
            return nullptr;
        }
        for (size_t k = 0; k < produced; ++k)
            out[used++] = static_cast<unsigned char>(word >> (16 - 8 * k));
    }
    *count = size;
    return out;
}
