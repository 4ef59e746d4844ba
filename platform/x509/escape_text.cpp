// Texts from outside, made safe for a terminal.
#include <cstring>

#include "platform/x509/escape.h"
#include "platform/x509/x509.hpp"

xtk_text_ptr xtk_escape_text(std::string_view bytes)
{
    const std::string text = xtk::escaped(bytes, xtk::escape_mode::ia5);
    xtk_text_ptr copy(static_cast<char *>(xtk_malloc(text.size() + 1)));
    if (copy)
        std::memcpy(copy.get(), text.c_str(), text.size() + 1);
    return copy;
}
