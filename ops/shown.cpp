#include "ops/shown.h"

#include "front/fatal.h"
#include "platform/xtk.hpp"

std::string shown(std::string_view text)
{
    const xtk_text_ptr escaped = xtk_escape_text(text);
    if (!escaped)
        no_memory();
    return escaped.get();
}
