#include "platform/store/warn.h"

#include <cstdarg>
#include <cstdio>

namespace certlib {

void warn(const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    std::vfprintf(stderr, format, ap);
    va_end(ap);
    std::fputc('\n', stderr);
}

} // namespace certlib
