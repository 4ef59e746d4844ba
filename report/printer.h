// The report's printer: formatted texts joined into lines, wrapped at a
// width, indented by markup and handed to a sink line by line.  iprintf and
// the settings ipf_width, ipf_indent and ipf_step are the program's one
// printer, ipf_printer.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "report/format.h"
#include "report/linebreak.h"

class printer {
public:
    // Where the printed bytes go.
    struct output {
        linebreak::sink write;
        void *context;
    };
    // Standard output, through its stdio buffer.
    static void write_stdout(void *, const char *bytes, size_t length);
    static constexpr output standard_output() { return {write_stdout, nullptr}; }
    // Appends to text, which must outlive the sink's use.
    static output appending_to(std::string &text);

    // The settings, which anyone may change between calls: the next call
    // lays out the held text afresh under them.
    int32_t width = 80;
    int32_t indent = 0;  // in force at the held text's first byte
    int32_t step = 2;

    // iprintf and iprintf_set (see iprintf.h) of this printer.
    void print(const char *format, va_list ap);
    void set(int32_t new_width, int32_t new_indent, int32_t new_step);
    // As print("%s%s\n", first, second) for texts that hold no NUL, whose
    // lengths are known.
    void print_line(std::string_view first, std::string_view second);

    // Hands the bytes to the sink as they are, for output that is not laid
    // out; the held text stays held.
    void write(const char *bytes, size_t length) { out_.write(out_.context, bytes, length); }
    // Sends all output to `to` from now on; returns the sink before.
    output redirect(output to);

    // The held text's length, markup included.
    size_t held() const { return held_; }
    // While on, every call scans its text at once and byte by byte
    // (linebreak::scan_bytewise), with none of the shortcuts.
    void reference(bool on) { reference_ = on; }
    // Drops the held text and restores the settings and the shortcuts, as
    // at program start.  The sink stays.
    void reset();

private:
    // A line laid out without a scan (printer.cpp).
    class whole_line;

    // Held text not scanned yet.  Scanning is put off while it could neither
    // print a line nor fail: until a line end comes, or bytes that the line
    // might not hold.  Every scan starts at the held text's start, so putting
    // it off changes nothing but when the work is done.
    struct unscanned_text {
        bool present = false;
        int64_t indent = 0;   // the indentation in force after it
        int64_t deepest = 0;  // the deepest indentation in force within it
        bool marked = false;  // whether it holds markup
    };

    bool settings_changed() const;
    void restart_scan();
    bool scan_can_wait(const report_format::added_text &added, size_t held);
    bool print_whole_line(const report_format::added_text &added, size_t held);
    bool print_line_of(whole_line &line);
    bool print_texts_line(std::string_view first, std::string_view second);
    bool print_formatted_line(const char *format, va_list *ap);
    void scan_all();
    void lay_out(const report_format::added_text &added, size_t held, bool rescan);

    // The held text and then the text of the current call, marked.  Each
    // scan starts at the held text's start (scan_ stands there between
    // calls), so that bytes at the end of a call's text are laid out with
    // those that follow them: an escape or a character that two calls split
    // counts whole.
    std::string text_;
    size_t held_ = 0;
    linebreak::state scan_;
    // The settings that scan_ and unscanned_ were made under.
    int32_t scanned_width_ = 80;
    int32_t scanned_step_ = 2;
    unscanned_text unscanned_;
    bool reference_ = false;
    output out_ = standard_output();
};

// The program's printer; one thread uses it.
extern printer ipf_printer;
