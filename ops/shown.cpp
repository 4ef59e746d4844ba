#include "ops/shown.h"

#include "front/fatal.h"
#include "platform/xtk_owners.h"

std::string shown(std::string_view text)
{
    xtk_text_ptr escaped(xtk_escape_text(text.data(), text.size()));
    if (!escaped)
        no_memory();
    return escaped.get();
}
