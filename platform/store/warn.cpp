#include "platform/store/warn.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "platform/x509/x509.hpp"

namespace certlib {

// The arguments are file names and pattern texts that anyone may have
// chosen: the whole line is escaped, so that none of them can move the
// cursor, forge a line of its own or turn the text around.
void warn(const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    va_list again;
    va_copy(again, ap);
    const int length = std::vsnprintf(nullptr, 0, format, ap);
    va_end(ap);
    xtk_text_ptr shown;
    if (length >= 0) {
        std::vector<char> text(static_cast<size_t>(length) + 1);
        std::vsnprintf(text.data(), text.size(), format, again);
        shown = xtk_escape_text({text.data(), static_cast<size_t>(length)});
    }
    va_end(again);
    // Without memory for the escaped line, the catalogue's text alone.
    std::fputs(shown ? shown.get() : format, stderr);
    std::fputc('\n', stderr);
}

} // namespace certlib
