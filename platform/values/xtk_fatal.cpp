// Fatal errors and the bounded formatter.
#include <cstdio>
#include <cstdlib>

#include "platform/xtk.h"

// Prints a formatted message and a newline to stderr, then exits with status 1; the bounded
// formatter forwards to vsnprintf.
void xtk_fatal(const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    std::vfprintf(stderr, format, ap);
    va_end(ap);
    std::fputc('\n', stderr);
    std::exit(1);
}

int xtk_vsnprintf(char *dest, size_t size, const char *format, va_list ap)
{
    return std::vsnprintf(dest, size, format, ap);
}
