// The report's one output channel, and standard output's: printf-style
// texts joined into lines, wrapped at ipf_width and indented by markup, and
// the program's other output beside them, in call order, all through the
// printer's sink (report/printer.h, report/sink.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

class printer;

// The program's printer, and with it standard output's one buffer: the
// functions below and the JSON writers use it; tests and fuzz targets
// redirect its sink.  One thread uses it.
extern printer ipf_printer;
// Its settings; written by iprintf_set, ipf_indent also by iprintf.
extern int32_t &ipf_width;
extern int32_t &ipf_indent;
extern int32_t &ipf_step;

// Adds the formatted text to the held, unfinished line and prints every
// line it completes, so that other output falls between them in call
// order.  "#I" and "#i" in the format text (not inside a conversion) raise
// and lower the indentation by ipf_step; bytes that arguments give are
// printed as they are, markup-like or not.  Text after the last line end
// stays held for later calls; nothing prints it otherwise.  Ends the run
// through xtk_fatal when the indentation would become negative or a line or
// indentation would pass 2048 bytes.
void iprintf(const char *format, ...) __attribute__((format(printf, 1, 2)));

// iprintf("%s%s\n", label, value) for texts whose lengths are known: the
// report's line of a label and a value.
void iprint_line(std::string_view label, std::string_view value);

// Sets the width (unless 0), the indentation (unless negative) and the step
// (unless 0 or less).  Ends the run for a width above 2048 or an indentation
// that leaves fewer than 4 bytes of the width.  The held text stays.
void iprintf_set(int32_t width, int32_t indent, int32_t step);

// Output that is not laid out (the listing line, the status and refresh
// lines, the help): the bytes as they are, or as printf formats them, in
// call order with the report's lines.  The held text stays held.
void iprint_raw(std::string_view bytes);
void iprintf_raw(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Writes out what is buffered for standard output.  False when any of the
// run's output could not be written; iprint_error() then gives the errno of
// the first failed write.
bool iprint_flush();
int iprint_error();

// For tests: the held text's length, markup included.
size_t iprintf_held();
// For tests: while on, every call scans its text byte by byte
// (linebreak::scan_bytewise), with none of the shortcuts; the output must
// be the same.
void iprintf_reference(bool on);
// For tests: drops the held text and restores width 80, indentation 0,
// step 2 and the shortcuts, as at program start.
void iprintf_reset();
