#include "report/iprintf.h"

#include <cstdarg>

#include "report/printer.h"

int32_t &ipf_width = ipf_printer.width;
int32_t &ipf_indent = ipf_printer.indent;
int32_t &ipf_step = ipf_printer.step;

void iprintf(const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    ipf_printer.print(format, ap);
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

size_t iprintf_held() { return ipf_printer.held(); }

void iprintf_reference(bool on) { ipf_printer.reference(on); }

void iprintf_reset() { ipf_printer.reset(); }
