// Byte classes of the printer's texts, shared by the formatting and the
// line breaking so that both agree on what needs no care.
#pragma once

#include <bit>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstring>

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
inline uint64_t not_simple(const char *eight)
{
    constexpr uint64_t ones = 0x0101010101010101u;
    constexpr uint64_t highs = 0x8080808080808080u;
    uint64_t word;
    std::memcpy(&word, eight, 8);
    return (((word - ones * 0x20) & ~word) | ((word + ones) | word)) & highs;
}

// Whether all count bytes are simple.
inline bool all_simple(const char *text, size_t count)
{
    if (count < 8) {
        bool simple = true;
        for (size_t i = 0; i < count; ++i)
            simple &= is_simple(static_cast<unsigned char>(text[i]));
        return simple;
    }
    // The last word overlaps the ones before it.
    uint64_t found = not_simple(text + count - 8);
    for (size_t i = 0; i + 8 <= count; i += 8)
        found |= not_simple(text + i);
    return found == 0;
}

// The end of the stretch of simple bytes from `from` on, before `to`.
inline size_t simple_end(const char *text, size_t from, size_t to)
{
    if constexpr (std::endian::native == std::endian::little) {
        if (to - from >= 8) {
            for (; to - from >= 8; from += 8)
                if (const uint64_t mask = not_simple(text + from))
                    return from + static_cast<size_t>(std::countr_zero(mask)) / 8;
            // The last word again, overlapping the ones already read, whose
            // bytes set no mark.
            if (from == to)
                return to;
            const uint64_t mask = not_simple(text + to - 8);
            return mask == 0 ? to
                             : to - 8 + static_cast<size_t>(std::countr_zero(mask)) / 8;
        }
    }
    while (from < to && is_simple(static_cast<unsigned char>(text[from])))
        ++from;
    return from;
}

} // namespace bytes
