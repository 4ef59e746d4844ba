// The report's printer: formatted texts joined into lines, wrapped at a
// width, indented by markup and laid out in its own sink, which everything
// else that goes to standard output passes through too.  The program has
// one, ipf_printer (report/iprintf.h).
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "report/format.h"
#include "report/sink.h"

class printer {
public:
    // The settings, which anyone may change between calls: the next call
    // lays out the held text afresh under them.
    int32_t width = 80;
    int32_t indent = 0;  // in force at the held text's first byte
    int32_t step = 2;

    // iprintf and iprintf_set (see iprintf.h) of this printer; print reads
    // the arguments from ap.
    void print(const char *format, va_list *ap);
    void set(int32_t new_width, int32_t new_indent, int32_t new_step);
    // As print("%s%s\n", first, second) for texts whose lengths are known,
    // a NUL in them printed as one.
    void print_line(std::string_view first, std::string_view second);

    // Where the printed bytes go, in call order; bytes that are not laid
    // out go there straight, and the held text stays held.
    sink &out() { return out_; }
    // Ends a call that wrote to out() itself: a terminal gets its bytes now.
    void settle() { out_.settle(); }

    // The held text's length, markup included.
    size_t held() const { return text_.size(); }
    // While on, every call scans its text byte by byte
    // (linebreak::scan_bytewise), with none of the shortcuts.
    void reference(bool on) { reference_ = on; }
    bool referencing() const { return reference_; }
    // Drops the held text and restores the settings and the shortcuts, as
    // at program start.  The sink stays.
    void reset();

private:
    void lay_out();
    bool print_plain_line(std::string_view first, std::string_view second);

    // The held text and then the text of the current call, marked.  Each
    // call lays it out from the held text's start, so that bytes at the end
    // of a call's text are laid out with those that follow them: an escape
    // or a character that two calls split counts whole.
    report_format::marked_text text_;
    bool reference_ = false;
    sink out_;
};
