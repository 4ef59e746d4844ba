// The toolkit's values for C++ callers: owners of the buffers and texts
// that xtk.h hands out, the integer in caller storage, and the functions
// this tool added that need no certificate or CRL decoded, in one
// convention: bool for success, std::optional for a value that may be
// missing, std::span or std::string_view for bytes and texts.  The X.509
// half of these additions is platform/x509/x509.hpp.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/xtk.h"

// ---- Owners ---------------------------------------------------------------

struct xtk_block_free {
    void operator()(void *block) const { xtk_free(block); }
};

// Buffers and texts from xtk_malloc, or handed out as new.
using xtk_buffer_ptr = std::unique_ptr<unsigned char, xtk_block_free>;
using xtk_text_ptr = std::unique_ptr<char, xtk_block_free>;

// A signed integer of any size in caller storage, initialised and cleared
// with its owner.
class xtk_integer {
public:
    xtk_integer() { xtk_mprz_init(&value_); }
    ~xtk_integer() { xtk_mprz_clear(&value_); }
    xtk_integer(const xtk_integer &) = delete;
    xtk_integer &operator=(const xtk_integer &) = delete;
    xtk_mprz *get() { return &value_; }
    const xtk_mprz *get() const { return &value_; }

private:
    xtk_mprz value_;
};

// ---- Values ---------------------------------------------------------------

// <, == or > as a is less than, equal to or greater than b.
std::strong_ordering xtk_mprz_compare(const xtk_mprz *a, const xtk_mprz *b);
inline std::strong_ordering operator<=>(const xtk_integer &a, const xtk_integer &b)
{
    return xtk_mprz_compare(a.get(), b.get());
}
inline bool operator==(const xtk_integer &a, const xtk_integer &b)
{
    return xtk_mprz_compare(a.get(), b.get()) == 0;
}
// Sets the integer from big-endian magnitude bytes.  Without memory it
// reads as zero and the result is false.
bool xtk_mprz_set_bytes(xtk_mprz *integer, std::span<const unsigned char> magnitude,
                        bool negative);
// The integer in base 16 as xtk_mprz_get_str_compat writes it, in room
// and with no NUL, nothing allocated: the report's form of every serial.
// None when room cannot hold it; XTK_MPRZ_HEX_ROOM bytes hold any integer
// of up to 64 magnitude bytes.
std::optional<std::string_view> xtk_mprz_hex(const xtk_mprz *integer, std::span<char> room);
inline constexpr size_t XTK_MPRZ_HEX_ROOM = 2 * 64 + 1;
// The same text for an integer of any size, the one form of a serial that
// the reports, --status and the store print and look up: in the room
// where it fits (every serial that RFC 5280, 4.1.2.2 allows), with nothing
// allocated, else in a text of its own (std::bad_alloc without memory).
class xtk_mprz_hex_text {
public:
    explicit xtk_mprz_hex_text(const xtk_mprz *integer);
    xtk_mprz_hex_text(const xtk_mprz_hex_text &) = delete;
    xtk_mprz_hex_text &operator=(const xtk_mprz_hex_text &) = delete;

    std::string_view view() const { return view_; }

private:
    char room_[XTK_MPRZ_HEX_ROOM];
    std::string long_;
    std::string_view view_;
};

// The text "YYYY-MM-DDTHH:MM:SSZ" written into text, with nothing
// allocated; false, and "", for an unset time.
bool xtk_ber_time_format(const xtk_ber_time *time,
                         std::span<char, XTK_TIME_TEXT_SIZE> text);

// Texts of many times in a row, each as xtk_ber_time_format writes it,
// for a walk over a CRL's entries: the date of the last day is kept, since
// the times of a large CRL fall on few days and the calendar costs more
// than the rest of the text.  One per walk; never shared between threads.
class xtk_time_texts {
public:
    // The text written into room, NUL after it; empty for an unset time.
    std::string_view format(const xtk_ber_time &time, std::span<char, XTK_TIME_TEXT_SIZE> room);

private:
    static constexpr int64_t no_day = INT64_MIN;
    int64_t day_start_ = no_day;  // the first second of the day kept
    char date_[11] = {};          // "YYYY-MM-DDT" of that day
};

// The SHA-256 digest of the bytes, or none when it was not computed.
std::optional<std::array<unsigned char, 32>> xtk_sha256(
    std::span<const unsigned char> bytes);

// A subject-name hash as hash directories name files: eight or more
// lower-case hexadecimal digits.
inline std::string xtk_hash_text(unsigned long hash)
{
    char text[2 * sizeof hash + 1];
    std::snprintf(text, sizeof text, "%08lx", hash);
    return text;
}

// ---- File output ----------------------------------------------------------

// The bytes as PEM text between the two lines, as xtk_write_file_base64
// writes it, for a caller that writes to a descriptor of its own.
std::string xtk_pem_text(const char *first_line, const char *last_line,
                         std::span<const unsigned char> bytes);
