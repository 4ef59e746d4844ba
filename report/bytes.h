// Byte classes of the printer's texts: what the line breaking places
// without care.
#pragma once

#include <bit>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace bytes {

// Printable ASCII and the blank: a byte that is placed as it is, takes one
// column and is never markup or a line end.
constexpr bool is_simple(unsigned char c)
{
    return static_cast<unsigned char>(c - ' ') < 0x7F - ' ';
}

// A simple byte other than the blank: no white space in any locale, nothing
// that breaks a line.
constexpr bool is_plain(unsigned char c) { return c > ' ' && c < 0x7F; }

// White space that is not plain; the C locale's, as the line breaking reads it.
inline bool is_white(unsigned char c) { return !is_plain(c) && std::isspace(c); }

// Eight bytes read as one word: each byte below 0x20 or above 0x7E sets its
// top bit in the result.  A borrow or carry only ever marks the bytes after
// it in little-endian order, so the lowest mark is the first such byte and
// no mark at all means eight simple bytes.
constexpr uint64_t not_simple(uint64_t word)
{
    constexpr uint64_t ones = 0x0101010101010101u;
    constexpr uint64_t highs = 0x8080808080808080u;
    return (((word - ones * 0x20) & ~word) | ((word + ones) | word)) & highs;
}

// Whether every byte of the text is simple, eight at a time.
inline bool all_simple(std::string_view text)
{
    size_t i = 0;
    if constexpr (std::endian::native == std::endian::little) {
        for (; i + 8 <= text.size(); i += 8) {
            uint64_t word;
            std::memcpy(&word, text.data() + i, 8);
            if (not_simple(word))
                return false;
        }
    }
    for (; i < text.size(); ++i)
        if (!is_simple(static_cast<unsigned char>(text[i])))
            return false;
    return true;
}

// Copies the eight bytes at text to out; returns the position of the
// first that is not simple, or 8.
inline size_t copy_eight(char *out, const char *text)
{
    uint64_t word;
    std::memcpy(&word, text, 8);
    std::memcpy(out, &word, 8);
    const uint64_t mask = not_simple(word);
    return mask == 0 ? 8 : static_cast<size_t>(std::countr_zero(mask)) / 8;
}

// Sixteen bytes as one vector.
using block = unsigned char __attribute__((vector_size(16)));

// Copies the sixteen bytes at text to out; returns the position of the
// first that is not simple, or 16.
inline size_t copy_sixteen(char *out, const char *text)
{
    block b;
    std::memcpy(&b, text, 16);
    std::memcpy(out, &b, 16);
    const block other = static_cast<block>(b - ' ' > 0x7E - ' ');
    uint64_t low;
    uint64_t high;
    std::memcpy(&low, &other, 8);
    std::memcpy(&high, reinterpret_cast<const char *>(&other) + 8, 8);
    if (low != 0)
        return static_cast<size_t>(std::countr_zero(low)) / 8;
    if (high != 0)
        return 8 + static_cast<size_t>(std::countr_zero(high)) / 8;
    return 16;
}

// Copies the stretch of simple bytes that starts at from, before to, to
// out and returns its end.  Sixteen bytes go at a time, so out must have
// room for fifteen bytes beyond the stretch.
inline size_t copy_simple(char *out, const char *text, size_t from, size_t to)
{
    if constexpr (std::endian::native == std::endian::little) {
        if (to - from >= 16) {
            size_t i = from;
            for (; to - i >= 16; i += 16)
                if (const size_t n = copy_sixteen(out + (i - from), text + i); n != 16)
                    return i + n;
            if (i == to)
                return to;
            // The last sixteen bytes, overlapping those already copied,
            // which are simple.
            const size_t last = to - 16;
            return last + copy_sixteen(out + (last - from), text + last);
        }
        if (to - from >= 8) {
            if (const size_t n = copy_eight(out, text + from); n != 8)
                return from + n;
            const size_t last = to - 8;
            return last + copy_eight(out + (last - from), text + last);
        }
    }
    size_t i = from;
    for (; i < to && is_simple(static_cast<unsigned char>(text[i])); ++i)
        *out++ = text[i];
    return i;
}

} // namespace bytes
