#include "report/iprintf.h"

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>

#include "front/state.h"
#include "platform/xtk.h"
#include "report/linebreak.h"

namespace {

// The held text and then the text of the current call, marked.  Held text
// was scanned already; scanning goes on where it stopped unless the
// settings it was scanned with have changed.
std::string ipf_text;
size_t ipf_held = 0;
linebreak::state ipf_scan;
int32_t scanned_width = 80;
int32_t scanned_step = 2;

// Appends bytes that came from an argument; only NUL needs escaping.
void append_literal(std::string &out, const char *bytes, size_t count)
{
    const char *end = bytes + count;
    while (bytes < end) {
        const char *nul = static_cast<const char *>(std::memchr(bytes, '\0', end - bytes));
        const char *stop = nul ? nul : end;
        out.append(bytes, stop);
        if (!nul)
            break;
        out += linebreak::mark;
        out += linebreak::mark;
        bytes = nul + 1;
    }
}

// Formats one conversion with the toolkit's formatter, whatever its length.
void append_conversion(std::string &out, const char *spec, ...)
{
    char small[64];
    va_list ap;
    va_start(ap, spec);
    int count = xtk_vsnprintf(small, sizeof small, spec, ap);
    va_end(ap);
    if (count < 0)
        return;
    if (static_cast<size_t>(count) < sizeof small) {
        append_literal(out, small, static_cast<size_t>(count));
        return;
    }
    std::string big(static_cast<size_t>(count) + 1, '\0');
    va_start(ap, spec);
    xtk_vsnprintf(big.data(), big.size(), spec, ap);
    va_end(ap);
    append_literal(out, big.data(), static_cast<size_t>(count));
}

[[noreturn]] void unsupported(const char *directive, const char *end)
{
    xtk_fatal("error: unsupported conversion \"%.*s\" in a report text.",
              static_cast<int>(end - directive), directive);
}

enum class length_modifier { none, hh, h, l, ll, j, z, t, L };

template <typename Signed, typename Unsigned>
void append_integer(std::string &out, const std::string &spec, bool is_signed,
                    va_list *ap)
{
    if (is_signed)
        append_conversion(out, spec.c_str(), va_arg(*ap, Signed));
    else
        append_conversion(out, spec.c_str(), va_arg(*ap, Unsigned));
}

// Formats the conversion that starts at directive ('%') and returns the
// byte after it.  '*' widths and precisions are read from the arguments and
// written into the directive, so that each conversion is formatted alone.
const char *convert(std::string &out, const char *directive, va_list *ap)
{
    const char *p = directive + 1;
    if (*p == '%') {
        out += '%';
        return p + 1;
    }
    std::string spec = "%";
    while (*p && std::strchr("-+ #0'", *p))
        spec += *p++;
    if (*p == '*') {
        int width = va_arg(*ap, int);
        if (width < 0)
            spec += '-';
        spec += std::to_string(width < 0 ? -static_cast<long>(width) : width);
        ++p;
    } else {
        while (*p >= '0' && *p <= '9')
            spec += *p++;
    }
    if (*p == '.') {
        ++p;
        if (*p == '*') {
            int precision = va_arg(*ap, int);
            if (precision >= 0)
                spec += "." + std::to_string(precision);
            ++p;
        } else {
            spec += '.';
            while (*p >= '0' && *p <= '9')
                spec += *p++;
        }
    }

    struct modifier {
        const char *text;
        length_modifier kind;
    };
    static constexpr modifier modifiers[] = {
        {"hh", length_modifier::hh}, {"ll", length_modifier::ll}, {"h", length_modifier::h},
        {"l", length_modifier::l},   {"j", length_modifier::j},   {"z", length_modifier::z},
        {"t", length_modifier::t},   {"L", length_modifier::L},
    };
    length_modifier len = length_modifier::none;
    for (const modifier &m : modifiers) {
        size_t size = std::strlen(m.text);
        if (std::strncmp(p, m.text, size) == 0) {
            len = m.kind;
            spec.append(p, size);
            p += size;
            break;
        }
    }

    char conversion = *p;
    if (!conversion)
        unsupported(directive, p);
    spec += conversion;
    ++p;

    switch (conversion) {
    case 'd': case 'i': case 'o': case 'u': case 'x': case 'X': {
        bool is_signed = conversion == 'd' || conversion == 'i';
        switch (len) {
        case length_modifier::none: case length_modifier::hh: case length_modifier::h:
            append_integer<int, unsigned>(out, spec, is_signed, ap);
            break;
        case length_modifier::l:
            append_integer<long, unsigned long>(out, spec, is_signed, ap);
            break;
        case length_modifier::ll:
            append_integer<long long, unsigned long long>(out, spec, is_signed, ap);
            break;
        case length_modifier::j:
            append_integer<intmax_t, uintmax_t>(out, spec, is_signed, ap);
            break;
        case length_modifier::z:
            append_integer<std::make_signed_t<size_t>, size_t>(out, spec, is_signed, ap);
            break;
        case length_modifier::t:
            append_integer<ptrdiff_t, std::make_unsigned_t<ptrdiff_t>>(out, spec,
                                                                       is_signed, ap);
            break;
        case length_modifier::L:
            unsupported(directive, p);
        }
        break;
    }
    case 'c':
        if (len != length_modifier::none)
            unsupported(directive, p);
        append_conversion(out, spec.c_str(), va_arg(*ap, int));
        break;
    case 's': {
        if (len != length_modifier::none)
            unsupported(directive, p);
        const char *text = va_arg(*ap, const char *);
        // The common case needs no formatter and has no bound.
        if (spec == "%s" && text)
            append_literal(out, text, std::strlen(text));
        else
            append_conversion(out, spec.c_str(), text);
        break;
    }
    case 'p':
        append_conversion(out, spec.c_str(), va_arg(*ap, void *));
        break;
    case 'e': case 'E': case 'f': case 'F': case 'g': case 'G': case 'a': case 'A':
        if (len == length_modifier::L)
            append_conversion(out, spec.c_str(), va_arg(*ap, long double));
        else
            append_conversion(out, spec.c_str(), va_arg(*ap, double));
        break;
    default:
        unsupported(directive, p);
    }
    return p;
}

// Formats into out, marking the markup of the format text.  Markup inside a
// directive ("%#x") or split by one ("#%sI") is none.
void append_marked(std::string &out, const char *format, va_list *ap)
{
    const char *p = format;
    while (*p) {
        if (*p == '%') {
            p = convert(out, p, ap);
        } else if (*p == '#' && (p[1] == 'I' || p[1] == 'i')) {
            out += linebreak::mark;
            out += p[1];
            p += 2;
        } else {
            const char *end = p + 1;
            while (*end && *end != '%' && *end != '#')
                ++end;
            out.append(p, end);
            p = end;
        }
    }
}

// A failed write leaves stdout's error flag set; the run's end checks it.
void write_line(void *, const char *line, size_t length)
{
    std::fwrite(line, 1, length, stdout);
    std::putc('\n', stdout);
}

} // namespace

void iprintf(const char *format, ...)
{
    // Someone changed a setting since the held text was scanned: scan it
    // again under the new one, as if it had just arrived.
    if (ipf_width != scanned_width || ipf_step != scanned_step ||
        ipf_indent != ipf_scan.resume_indent) {
        ipf_scan = linebreak::state{};
        ipf_scan.indent = ipf_indent;
        ipf_scan.resume_indent = ipf_indent;
    }

    va_list ap;
    va_start(ap, format);
    append_marked(ipf_text, format, &ap);
    va_end(ap);

    const linebreak::settings set{ipf_width, ipf_step};
    switch (linebreak::scan(ipf_text, ipf_scan, set, write_line, nullptr)) {
    case linebreak::fault::none:
        break;
    case linebreak::fault::negative_indentation:
        xtk_fatal("error: negative indentation.");
    case linebreak::fault::space_exhausted:
        xtk_fatal("error: indent space exhausted.");
    }

    linebreak::drop_printed(ipf_text, ipf_scan);
    ipf_held = ipf_text.size();
    ipf_indent = ipf_scan.resume_indent;
    scanned_width = ipf_width;
    scanned_step = ipf_step;
}

void iprintf_set(int32_t width, int32_t indent, int32_t step)
{
    if (width != 0) {
        if (width > linebreak::max_column)
            xtk_fatal("error: max row width %u, non-negotiable.",
                      static_cast<unsigned>(linebreak::max_column));
        ipf_width = width;
    }
    if (indent >= 0) {
        if (static_cast<int64_t>(indent) + 4 > ipf_width)
            xtk_fatal("error: indentation too large.");
        ipf_indent = indent;
    }
    if (step > 0)
        ipf_step = step;
}

size_t iprintf_held() { return ipf_held; }

void iprintf_reset()
{
    ipf_text.clear();
    ipf_held = 0;
    ipf_scan = linebreak::state{};
    ipf_width = scanned_width = 80;
    ipf_indent = 0;
    ipf_step = scanned_step = 2;
}
