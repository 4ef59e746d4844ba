/*
 * Formats an integer in base 16 inside the object, falling back to allocated text.
 */
#include "report/hex_text.h"

#include <optional>

#include "runtime/fatal.h"

hex_text::hex_text(const xtk_mprz *integer)
{
    if (const std::optional<std::string_view> hex = xtk_mprz_hex(integer, room_)) {
        view_ = *hex;
        return;
    }
    long_.reset(xtk_mprz_get_str_compat(nullptr, 16, integer));
    if (!long_)
        no_memory();
    // Valid while the object lives, since long_ owns the text.
    view_ = long_.get();
}
