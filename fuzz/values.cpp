// The toolkit's texts of times and integers made the fast way and the
// plain way from any bytes, held equal: a walk's time texts against the
// one-time formatter, over times that step by a few seconds or jump;
// DER times read after other times against each read alone; and an
// integer's base 16 against its base 2 in groups of four.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/values/der.h"
#include "platform/xtk.hpp"

namespace {

// Each 9 bytes a time: a jump to the next 8 bytes' value, a step of their
// first two bytes from the time before, or an unset time.
void times(const uint8_t *data, size_t size)
{
    xtk_time_texts walk;
    xtk_ber_time time{1, 0};
    for (; size >= 9; data += 9, size -= 9) {
        int64_t value = 0;
        std::memcpy(&value, data + 1, 8);
        if (data[0] % 3 == 0)
            time = {1, value};
        else if (data[0] % 3 == 1)
            // Wrapping at the ends of int64_t, as a step past them has no
            // time to give.
            time = {1, static_cast<int64_t>(static_cast<uint64_t>(time.seconds) +
                                            static_cast<uint64_t>(static_cast<int16_t>(value & 0xffff)))};
        else
            time = {};
        char plain[XTK_TIME_TEXT_SIZE], fast[XTK_TIME_TEXT_SIZE];
        const bool set = xtk_ber_time_format(&time, plain);
        const std::string_view text = walk.format(time, fast);
        if (text != plain || text.data() != fast || fast[text.size()] != '\0' ||
            text.empty() == set)
            std::abort();
        if (!set)
            time = {1, 0};
    }
}

// Texts of 13 and 15 bytes in turn, as UTCTime and GeneralizedTime.
void der_times(const uint8_t *data, size_t size)
{
    xtk::der::day_memo memo;
    for (bool utc = true; size >= 15; utc = !utc) {
        const size_t length = utc ? 13 : 15;
        const unsigned char type = utc ? xtk::der::tag::utc_time : xtk::der::tag::generalized_time;
        int64_t alone = 7, after = 7;
        if (xtk::der::read_time(type, data, length, &alone) !=
                xtk::der::read_time(type, data, length, &after, memo) ||
            alone != after)
            std::abort();
        data += length;
        size -= length;
    }
}

void integer(const uint8_t *data, size_t size)
{
    if (size == 0 || size > 130)
        return;
    xtk_integer value;
    if (!xtk_mprz_set_bytes(value.get(), {data + 1, size - 1}, data[0] & 1))
        std::abort();
    const xtk_text_ptr hex(xtk_mprz_get_str_compat(nullptr, 16, value.get()));
    const xtk_text_ptr bits(xtk_mprz_get_str_compat(nullptr, 2, value.get()));
    if (!hex || !bits)
        std::abort();
    std::string_view binary(bits.get());
    std::string grouped;
    if (binary[0] == '-') {
        grouped = "-";
        binary.remove_prefix(1);
    }
    size_t at = 0;
    for (size_t width = (binary.size() - 1) % 4 + 1; at < binary.size(); at += width, width = 4) {
        unsigned digit = 0;
        for (size_t i = at; i < at + width; ++i)
            digit = digit * 2 + static_cast<unsigned>(binary[i] - '0');
        grouped += "0123456789abcdef"[digit];
    }
    char room[XTK_MPRZ_HEX_ROOM];
    const auto in_room = xtk_mprz_hex(value.get(), room);
    if (grouped != hex.get() || (in_room && *in_room != grouped))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    times(data, size);
    der_times(data, size);
    integer(data, size);
    return 0;
}
