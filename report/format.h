// An iprintf call's format text and arguments made into marked text (see
// linebreak.h), with what the printer needs to know to put off scanning it.
// The walk over the format text is inline, since the printer runs it on
// every call; the conversions are formatted in format.cpp.
#pragma once

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>

#include "report/bytes.h"
#include "report/linebreak.h"

namespace report_format {

// What formatting added: whether it is simple bytes only (see bytes.h),
// besides markup, and the levels its markup goes through, counted in steps
// from where it began.
struct added_text {
    bool plain = true;
    bool line_end = false;  // plain but for a line end that ends it
    bool marked = false;    // markup came
    int64_t level = 0;
    int64_t lowest = 0;
    int64_t highest = 0;
};

// Appends bytes that came from an argument as they are, a NUL escaped.
void append_literal(std::string &out, const char *text, size_t count, added_text &added);
// Appends the text of a "%s" argument: its bytes as they are, a NUL escaped.
void append_argument(std::string &out, const char *text, added_text &added);
// The digits of a value as "%u" and "%d" print them, written backwards to
// end in decimal_room bytes before end; returns their start.
inline constexpr size_t decimal_room = 24;
char *decimal_digits(char *end, bool negative, unsigned long long magnitude);
// Appends the digits of a value as "%u" and "%d" print them.
void append_decimal(std::string &out, bool negative, unsigned long long magnitude);
// Formats the conversion that starts at directive ('%'), any but "%%",
// "%s", "%u" and "%d", and returns the byte after it.  The conversion is
// parsed once: simple integers are formatted here, the rest by the
// toolkit's formatter.  One that the report cannot use ends the run
// through xtk_fatal.
const char *append_conversion(std::string &out, const char *directive, va_list *ap);

// Bytes of a format text: those that end a stretch of literal text, those
// that are simple, and the others.
enum format_byte : unsigned char { simple_byte, stop_byte, other_byte };

inline constexpr std::array<format_byte, 256> format_bytes = [] {
    std::array<format_byte, 256> classes{};
    for (size_t c = 0; c < classes.size(); ++c)
        classes[c] = c == '\0' || c == '%' || c == '#'                ? stop_byte
                     : bytes::is_simple(static_cast<unsigned char>(c)) ? simple_byte
                                                                       : other_byte;
    return classes;
}();

// Appends the formatted text to out, the format text's markup marked.
// Markup inside a conversion ("%#x") or split by one ("#%sI") is none, and
// bytes that arguments give are text, markup-like or not.
inline added_text append_marked(std::string &out, const char *format, va_list *ap)
{
    added_text added;
    const char *p = format;
    while (*p) {
        if (*p == '%') {
            // The conversions that the report makes on every entry first.
            switch (p[1]) {
            case 's':
                append_argument(out, va_arg(*ap, const char *), added);
                p += 2;
                break;
            case 'u':
                append_decimal(out, false, va_arg(*ap, unsigned));
                p += 2;
                break;
            case 'd': {
                const long long value = va_arg(*ap, int);
                append_decimal(out, value < 0,
                               static_cast<unsigned long long>(value < 0 ? -value : value));
                p += 2;
                break;
            }
            case '%':
                out += '%';
                p += 2;
                break;
            default:
                p = append_conversion(out, p, ap);
                added.plain = false;
            }
        } else if (*p == '#' && (p[1] == 'I' || p[1] == 'i')) {
            const char markup[2] = {linebreak::mark, p[1]};
            out.append(markup, 2);
            added.marked = true;
            added.level += p[1] == 'I' ? 1 : -1;
            added.lowest = std::min(added.lowest, added.level);
            added.highest = std::max(added.highest, added.level);
            p += 2;
        } else if (p[0] == '\n' && p[1] == '\0') {
            // The line end that most texts close with.
            added.line_end = added.plain;
            added.plain = false;
            out += '\n';
            ++p;
        } else {
            // The first byte may be a '#' that is no markup.
            added.plain &= bytes::is_simple(static_cast<unsigned char>(*p));
            const char *end = p + 1;
            for (;;) {
                while (format_bytes[static_cast<unsigned char>(*end)] == simple_byte)
                    ++end;
                if (format_bytes[static_cast<unsigned char>(*end)] == stop_byte ||
                    (end[0] == '\n' && end[1] == '\0'))
                    break;
                added.plain = false;
                ++end;
            }
            out.append(p, static_cast<size_t>(end - p));
            p = end;
        }
    }
    return added;
}

} // namespace report_format
