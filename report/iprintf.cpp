/*
 * Gives the program plain functions over one global printer. Laid-out text goes through its print
 * functions, raw output straight to its sink, and since both end in that sink they keep their call
 * order.
 */
#include "report/iprintf.h"

#include <cstdarg>
#include <string>

#include "platform/xtk.h"
#include "report/printer.h"

printer ipf_printer;
// References to the printer's own members, so a change through either name is seen through the
// other.
int32_t &ipf_width = ipf_printer.width;
int32_t &ipf_indent = ipf_printer.indent;
int32_t &ipf_step = ipf_printer.step;

void iprintf(const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    // Passed by address, so that the functions below print advance one and the same list.
    ipf_printer.print(format, &ap);
    va_end(ap);
}

void iprint_line(std::string_view label, std::string_view value)
{
    ipf_printer.print_line(label, value);
}

void iprintf_set(int32_t width, int32_t indent, int32_t step)
{
    ipf_printer.set(width, indent, step);
}

void iprint_raw(std::string_view bytes)
{
    ipf_printer.out().write(bytes.data(), bytes.size());
    ipf_printer.settle();
}

void iprintf_raw(const char *format, ...)
{
    char small[512];
    va_list ap;
    va_start(ap, format);
    const int count = xtk_vsnprintf(small, sizeof small, format, ap);
    va_end(ap);
    if (count < 0)
        return;
    // Up to 511 bytes fit beside the closing NUL; longer output is formatted a second time at its
    // exact size, with the list started anew.
    if (static_cast<size_t>(count) < sizeof small) {
        iprint_raw({small, static_cast<size_t>(count)});
        return;
    }
    std::string big(static_cast<size_t>(count) + 1, '\0');
    va_start(ap, format);
    xtk_vsnprintf(big.data(), big.size(), format, ap);
    va_end(ap);
    iprint_raw({big.data(), static_cast<size_t>(count)});
}

bool iprint_flush() { return ipf_printer.out().flush(); }

int iprint_error() { return ipf_printer.out().error(); }

size_t iprintf_held() { return ipf_printer.held(); }

void iprintf_reference(bool on) { ipf_printer.reference(on); }

void iprintf_reset() { ipf_printer.reset(); }
