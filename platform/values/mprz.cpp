// Signed integers of any size: magnitude bytes, big-endian.
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/values/values.h"
#include "platform/xtk.hpp"

namespace {

// Every setter ends here. Leading zero bytes are dropped, so a nonempty magnitude starts with a
// nonzero byte; the lengths and the comparison below count on that. On false the old value is
// still in place, and the callers zero it. The bytes must not lie in the integer's own block,
// which realloc may move.
bool assign(xtk_mprz *integer, const unsigned char *bytes, size_t count,
            bool negative)
{
    while (count > 0 && *bytes == 0) {
        ++bytes;
        --count;
    }
    if (count > integer->capacity) {
        // Kept apart from the member until it is known to be good, since a failed realloc leaves
        // the old block allocated and still owned by the integer. The block only grows here; a
        // shorter value reuses it.
        void *grown = std::realloc(integer->magnitude, count);
        if (grown == nullptr)
            return false;
        integer->magnitude = static_cast<unsigned char *>(grown);
        integer->capacity = count;
    }
    if (count > 0)
        std::memcpy(integer->magnitude, bytes, count);
    integer->size = count;
    // Zero never carries a sign, so two zeros always compare equal.
    integer->negative = negative && count > 0;
    return true;
}

int bit_length(unsigned char c)
{
    int bits = 0;
    for (; c != 0; c = static_cast<unsigned char>(c >> 1))
        ++bits;
    return bits;
}

constexpr char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";

// Every byte's two hexadecimal digits, so that a byte takes one lookup.
constexpr std::array<std::array<char, 2>, 256> hex_pairs = [] {
    std::array<std::array<char, 2>, 256> pairs{};
    for (size_t c = 0; c < pairs.size(); ++c)
        pairs[c] = {digits[c >> 4], digits[c & 15]};
    return pairs;
}();

// The length of the integer's hexadecimal text, sign included.
size_t hex_length(const xtk_mprz *integer)
{
    // Zero has no bytes but one digit. Otherwise a top byte below 0x10 gives up its leading 0: the
    // negative of 0A BC takes 1 + 4 - 1 = 4 characters, "-abc".
    if (integer->size == 0)
        return 1;
    return (integer->negative ? 1 : 0) + integer->size * 2 -
           (integer->magnitude[0] < 0x10 ? 1 : 0);
}

// Every byte's two digits as one 16-bit word whose first byte in a
// little-endian machine's memory is the first digit.
constexpr std::array<uint16_t, 256> hex_words = [] {
    std::array<uint16_t, 256> words{};
    // For 0x1f the digits '1' (0x31) and 'f' (0x66) make 0x6631, which lies in memory as 31 66.
    for (size_t c = 0; c < words.size(); ++c)
        words[c] = static_cast<uint16_t>(static_cast<unsigned char>(digits[c >> 4]) |
                                         static_cast<unsigned char>(digits[c & 15]) << 8);
    return words;
}();

// Four bytes' eight digits stored at once, in one word of their four
// pairs: a store per pair costs more.  For a little-endian machine.
void put_four(const unsigned char *bytes, char *out)
{
    // The first byte's pair takes the lowest bits and so comes first in memory. Each pair is
    // widened before its shift, and memcpy allows an out of any alignment.
    const uint64_t word = uint64_t{hex_words[bytes[0]]} | uint64_t{hex_words[bytes[1]]} << 16 |
                          uint64_t{hex_words[bytes[2]]} << 32 |
                          uint64_t{hex_words[bytes[3]]} << 48;
    std::memcpy(out, &word, 8);
}

// Writes the text of hex_length bytes at out.
void put_hex(const xtk_mprz *integer, char *out)
{
    // Must write exactly as many characters as hex_length counts, as callers size their room by
    // it. No terminator is added.
    const unsigned char *bytes = integer->magnitude;
    const size_t size = integer->size;
    if (size == 0) {
        *out = '0';
        return;
    }
    if (integer->negative)
        *out++ = '-';
    const unsigned char first = bytes[0];
    if (first < 0x10)
        *out++ = digits[first];
    else
        out = std::copy_n(hex_pairs[first].data(), 2, out);
    // The bytes after the first, four at a time; the last four, which may
    // overlap the four before, are written again with the same digits.
    const size_t rest = size - 1;
    if (std::endian::native == std::endian::little && rest >= 4) {
        // With rest 6, the loop writes digits 0 to 7 from the first four bytes, and the call after
        // it writes digits 4 to 11 from the last four. Below four, rest - 4 would wrap around,
        // hence the condition.
        for (size_t i = 0; i + 4 <= rest; i += 4)
            put_four(bytes + 1 + i, out + 2 * i);
        put_four(bytes + 1 + rest - 4, out + 2 * (rest - 4));
        return;
    }
    for (size_t i = 0; i < rest; ++i)
        std::copy_n(hex_pairs[bytes[1 + i]].data(), 2, out + 2 * i);
}

// Base 16 reads straight off the bytes into the new text.
char *hex_text(const xtk_mprz *integer)
{
    const size_t length = hex_length(integer);
    auto *text = static_cast<char *>(xtk_malloc(length + 1));
    if (text == nullptr)
        return nullptr;
    put_hex(integer, text);
    text[length] = '\0';
    return text;
}

// Long division of the whole magnitude by the base, again and again; each remainder is the next
// digit from the right. The bytes 01 00 in base 10 leave 6, then 5, then 2, which reversed read
// "256". Zero would append nothing, so the caller writes its digit.
void append_any_base(std::string &text, const xtk_mprz *integer, int base)
{
    std::vector<unsigned char> work(integer->magnitude,
                                    integer->magnitude + integer->size);
    std::string reversed;
    size_t start = 0;
    while (start < work.size()) {
        unsigned remainder = 0;
        for (size_t i = start; i < work.size(); ++i) {
            // The remainder is below the base, so value is below 256 times the base and the
            // quotient fits in one byte.
            const unsigned value = remainder * 256 + work[i];
            work[i] = static_cast<unsigned char>(value / base);
            remainder = value % base;
        }
        reversed += digits[remainder];
        while (start < work.size() && work[start] == 0)
            ++start;
    }
    text.append(reversed.rbegin(), reversed.rend());
}

} // namespace

namespace xtk {

// The block and its capacity stay for the next value; xtk_mprz_clear frees them.
void mprz_zero(xtk_mprz *integer)
{
    integer->size = 0;
    integer->negative = 0;
}

// On false the integer reads as zero, not as its former value.
bool mprz_set_asn1_integer(xtk_mprz *integer, const ASN1_STRING *value)
{
    if (value == nullptr || ASN1_STRING_length(value) < 0) {
        mprz_zero(integer);
        return false;
    }
    // The library keeps the magnitude and marks the sign in the type.
    const bool negative = (ASN1_STRING_type(value) & V_ASN1_NEG) != 0;
    if (!assign(integer, ASN1_STRING_get0_data(value),
                static_cast<size_t>(ASN1_STRING_length(value)), negative)) {
        mprz_zero(integer);
        return false;
    }
    return true;
}

bool mprz_set_bignum(xtk_mprz *integer, const BIGNUM *value)
{
    if (value == nullptr) {
        mprz_zero(integer);
        return false;
    }
    std::vector<unsigned char> bytes(static_cast<size_t>(BN_num_bytes(value)));
    BN_bn2bin(value, bytes.data());
    if (!assign(integer, bytes.data(), bytes.size(),
                BN_is_negative(value) != 0)) {
        mprz_zero(integer);
        return false;
    }
    return true;
}

} // namespace xtk

// Frees nothing, so an integer that already owns a block must go through xtk_mprz_clear instead.
void xtk_mprz_init(xtk_mprz *integer)
{
    *integer = xtk_mprz{};
}

void xtk_mprz_clear(xtk_mprz *integer)
{
    std::free(integer->magnitude);
    *integer = xtk_mprz{};
}

// The size in bits, sign ignored, and for base 2 alone. The bytes 01 00 give 8 + 1 = 9.
int xtk_mprz_get_size(const xtk_mprz *integer, int base)
{
    if (base != 2)
        return -1;
    if (integer->size == 0)
        return 0;
    const size_t bits =
        (integer->size - 1) * 8 +
        static_cast<size_t>(bit_length(integer->magnitude[0]));
    return static_cast<int>(std::min<size_t>(bits, INT32_MAX));
}

// Takes no buffer from the caller: dest must be null, and the text returned is a new block from
// xtk_malloc, to be released with xtk_free. Null means a refused argument or no memory.
char *xtk_mprz_get_str_compat(char *dest, int base, const xtk_mprz *integer)
{
    if (dest != nullptr || base < 2 || base > 36 || integer == nullptr)
        return nullptr;
    if (base == 16)
        return hex_text(integer);
    std::string text;
    if (integer->negative && integer->size > 0)
        text += '-';
    if (integer->size == 0)
        text += '0';
    else
        append_any_base(text, integer, base);
    auto *copy = static_cast<char *>(xtk_malloc(text.size() + 1));
    if (copy != nullptr)
        std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

bool xtk_mprz_set_bytes(xtk_mprz *integer, std::span<const unsigned char> magnitude,
                        bool negative)
{
    // Without memory the integer reads as zero rather than half-set.
    if (assign(integer, magnitude.data(), magnitude.size(), negative))
        return true;
    xtk::mprz_zero(integer);
    return false;
}

std::strong_ordering xtk_mprz_compare(const xtk_mprz *a, const xtk_mprz *b)
{
    if (a->negative != b->negative)
        return a->negative ? std::strong_ordering::less : std::strong_ordering::greater;
    // Without leading zeros the longer magnitude is the larger, and at equal length big-endian
    // bytes compare as numbers do. Two zeros skip memcmp, as their pointers may be null.
    std::strong_ordering order = a->size <=> b->size;
    if (order == 0 && a->size > 0)
        order = std::memcmp(a->magnitude, b->magnitude, a->size) <=> 0;
    // Between negatives the larger magnitude is the lesser number: for -3 and -5 the magnitudes
    // say less, the result greater.
    return a->negative ? 0 <=> order : order;
}

// The view lies in room and has no terminator; nothing is written when room is too short.
std::optional<std::string_view> xtk_mprz_hex(const xtk_mprz *integer, std::span<char> room)
{
    const size_t length = hex_length(integer);
    if (length > room.size())
        return std::nullopt;
    put_hex(integer, room.data());
    return std::string_view(room.data(), length);
}

xtk_mprz_hex_text::xtk_mprz_hex_text(const xtk_mprz *integer)
{
    // Text that fits stays in the object's own room_; only a longer one makes long_ allocate.
    if (const std::optional<std::string_view> hex = xtk_mprz_hex(integer, room_)) {
        view_ = *hex;
        return;
    }
    long_.resize(hex_length(integer));
    put_hex(integer, long_.data());
    view_ = long_;
}
