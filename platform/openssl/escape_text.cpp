// Texts from outside, made safe for a terminal.
#include <cstring>

#include "platform/openssl/escape.h"
#include "platform/xtk.h"

char *xtk_escape_text(const char *bytes, size_t count)
{
    // A null pointer counts as no bytes, whatever the count says.
    const std::string text = xtk::escaped(
        {bytes == nullptr ? "" : bytes, bytes == nullptr ? 0 : count},
        xtk::escape_mode::ia5);
    // One byte more for the terminating zero, which the copy below takes along.
    auto *copy = static_cast<char *>(xtk_malloc(text.size() + 1));
    if (copy != nullptr)
        std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}
