#include "report/iprintf.h"

#include <algorithm>
#include <array>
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

// The held text and then the text of the current call, marked.  Each scan
// starts at the held text's start (ipf_scan stands there between calls),
// so that bytes at the end of a call's text are laid out with those that
// follow them: an escape or a character that two calls split counts whole.
std::string ipf_text;
size_t ipf_held = 0;
linebreak::state ipf_scan;
int32_t scanned_width = 80;
int32_t scanned_step = 2;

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
unscanned_text ipf_unscanned;

// Set by tests: every call scans at once, byte by byte.
bool ipf_reference = false;

// What formatting added to the held text, as far as putting off its scan
// goes: whether it is printable ASCII and blanks only, besides markup, and
// the levels its markup goes through, counted in steps from where it began.
struct added_text {
    bool plain = true;
    bool line_end = false;  // plain but for a line end that ends it
    bool marked = false;    // markup came
    int64_t level = 0;
    int64_t lowest = 0;
    int64_t highest = 0;
};

constexpr bool is_plain_byte(unsigned char c)
{
    return static_cast<unsigned char>(c - ' ') < 0x7F - ' ';
}

// Eight bytes at a time: a word holds no byte below 0x20 (NUL included)
// and none above 0x7E.  A borrow or carry only ever marks more bytes.
bool all_plain(const char *bytes, size_t count)
{
    constexpr uint64_t ones = 0x0101010101010101u;
    constexpr uint64_t highs = 0x8080808080808080u;
    const auto marks = [&](size_t at) {
        uint64_t word;
        std::memcpy(&word, bytes + at, 8);
        return ((word - ones * 0x20) & ~word) | ((word + ones) | word);
    };
    if (count < 8) {
        bool plain = true;
        for (size_t i = 0; i < count; ++i)
            plain &= is_plain_byte(static_cast<unsigned char>(bytes[i]));
        return plain;
    }
    // The last word overlaps the ones before it.
    uint64_t found = marks(count - 8);
    for (size_t i = 0; i + 8 <= count; i += 8)
        found |= marks(i);
    return (found & highs) == 0;
}

// Appends bytes that came from an argument; only NUL needs escaping.
void append_literal(std::string &out, const char *bytes, size_t count,
                    added_text &added)
{
    if (all_plain(bytes, count)) {
        out.append(bytes, count);
        return;
    }
    added.plain = false;
    const char *end = bytes + count;
    while (bytes < end) {
        const char *nul = static_cast<const char *>(std::memchr(bytes, '\0', end - bytes));
        const char *stop = nul ? nul : end;
        out.append(bytes, static_cast<size_t>(stop - bytes));
        if (!nul)
            break;
        out += linebreak::mark;
        out += linebreak::mark;
        bytes = nul + 1;
    }
}

// Formats one conversion with the toolkit's formatter, whatever its length.
// Its callers count what it adds as not plain.
void append_conversion(std::string &out, const char *spec, ...)
{
    added_text unused;
    char small[64];
    va_list ap;
    va_start(ap, spec);
    int count = xtk_vsnprintf(small, sizeof small, spec, ap);
    va_end(ap);
    if (count < 0)
        return;
    if (static_cast<size_t>(count) < sizeof small) {
        append_literal(out, small, static_cast<size_t>(count), unused);
        return;
    }
    std::string big(static_cast<size_t>(count) + 1, '\0');
    va_start(ap, spec);
    xtk_vsnprintf(big.data(), big.size(), spec, ap);
    va_end(ap);
    append_literal(out, big.data(), static_cast<size_t>(count), unused);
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
            if (precision >= 0) {
                spec += '.';
                spec += std::to_string(precision);
            }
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
        // A plain "%s" never gets here: convert_common takes it.
        append_conversion(out, spec.c_str(), va_arg(*ap, const char *));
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

// The decimal digits of a value, as "%u" and "%d" print them.
void append_decimal(std::string &out, bool negative, unsigned long long value)
{
    char digits[24];
    char *p = digits + sizeof digits;
    do {
        *--p = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    if (negative)
        *--p = '-';
    out.append(p, static_cast<size_t>(digits + sizeof digits - p));
}

// The conversions that the report makes on every entry, formatted here;
// false leaves the directive, and the arguments, to convert.
bool convert_common(std::string &out, const char *directive, va_list *ap,
                    added_text &added)
{
    switch (directive[1]) {
    case 's': {
        const char *text = va_arg(*ap, const char *);
        if (text) {
            append_literal(out, text, std::strlen(text), added);
        } else {
            append_conversion(out, "%s", text);
            added.plain = false;
        }
        return true;
    }
    case 'u':
        append_decimal(out, false, va_arg(*ap, unsigned));
        return true;
    case 'd': {
        const long long value = va_arg(*ap, int);
        append_decimal(out, value < 0,
                       static_cast<unsigned long long>(value < 0 ? -value : value));
        return true;
    }
    case '%':
        out += '%';
        return true;
    default:
        return false;
    }
}

// Bytes of a format text: those that end a stretch of literal text, those
// that are plain, and the others.
enum format_byte : unsigned char { plain_byte, stop_byte, other_byte };

constexpr std::array<format_byte, 256> format_bytes = [] {
    std::array<format_byte, 256> classes{};
    for (size_t c = 0; c < classes.size(); ++c)
        classes[c] = c == '\0' || c == '%' || c == '#' ? stop_byte
                     : is_plain_byte(static_cast<unsigned char>(c))
                         ? plain_byte
                         : other_byte;
    return classes;
}();

// Formats into out, marking the markup of the format text.  Markup inside a
// directive ("%#x") or split by one ("#%sI") is none.
added_text append_marked(std::string &out, const char *format, va_list *ap)
{
    added_text added;
    const char *p = format;
    while (*p) {
        if (*p == '%') {
            if (convert_common(out, p, ap, added)) {
                p += 2;
            } else {
                p = convert(out, p, ap);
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
            added.plain &= is_plain_byte(static_cast<unsigned char>(*p));
            const char *end = p + 1;
            for (;;) {
                while (format_bytes[static_cast<unsigned char>(*end)] == plain_byte)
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

// A failed write leaves stdout's error flag set; the run's end checks it.
// One thread writes stdout, so its lock is not taken per line.
void write_line(void *, const char *line, size_t length)
{
    fwrite_unlocked(line, 1, length, stdout);
    putc_unlocked('\n', stdout);
}

// True when the text just added may stay unscanned with what came before
// it: no line end, no NUL and no byte but printable ASCII and blanks, its
// markup keeps the indentation from going negative, and the line cannot
// outgrow the width even if every unscanned byte lands on it after the
// deepest indentation.  A held text that a scan left is not counted in
// ipf_unscanned: with one, the text is scanned now.
bool scan_can_wait(const added_text &added, size_t held)
{
    if (!added.plain || (held != 0 && !ipf_unscanned.present))
        return false;
    const int64_t from =
        ipf_unscanned.present ? ipf_unscanned.indent : ipf_scan.indent;
    const int64_t deepest = std::max(
        ipf_unscanned.present ? ipf_unscanned.deepest : ipf_scan.indent,
        from + added.highest * ipf_step);
    if (from + added.lowest * ipf_step < 0)
        return false;
    const int64_t longest =
        std::max(static_cast<int64_t>(ipf_scan.line.size()), deepest) +
        static_cast<int64_t>(ipf_text.size() - ipf_scan.pos);
    if (longest > std::min<int64_t>(ipf_width, linebreak::max_column))
        return false;
    ipf_unscanned = {true, from + added.level * ipf_step, deepest,
                     ipf_unscanned.marked || added.marked};
    return true;
}

// The common call: the held text, if any, is counted in ipf_unscanned, and it
// and the call's text are printable ASCII, blanks and markup up to the line
// end that closes the call's text.  Scanned byte by byte, a line that fits
// meets no cut, so only the indentation that markup sets matters: such a
// line is laid out and printed here.  False, with nothing changed, for any
// other call and for a line that needs a cut or ends the run.
bool print_whole_line(const added_text &added, size_t held)
{
    if (!added.line_end || (held != 0 && !ipf_unscanned.present))
        return false;
    const int64_t width = std::min<int64_t>(ipf_width, linebreak::max_column);
    const char *text = ipf_text.data();
    const size_t last = ipf_text.size() - 1;
    char line[linebreak::max_column + 1];
    int64_t indent = ipf_scan.indent;
    size_t length = 0;
    // Indentation is laid down before each byte, the line end's included.
    const auto pad = [&] {
        if (static_cast<int64_t>(length) >= indent)
            return true;
        if (indent > width)
            return false;
        std::memset(line + length, ' ', static_cast<size_t>(indent) - length);
        length = static_cast<size_t>(indent);
        return true;
    };
    const bool marked = added.marked || (held != 0 && ipf_unscanned.marked);
    for (size_t i = 0; i < last;) {
        if (marked && text[i] == linebreak::mark) {
            indent += text[i + 1] == 'I' ? ipf_step : -ipf_step;
            if (indent < 0)
                return false;
            i += 2;
            continue;
        }
        const void *found =
            marked ? std::memchr(text + i, linebreak::mark, last - i) : nullptr;
        const size_t end = found ? static_cast<size_t>(static_cast<const char *>(found) - text)
                                 : last;
        if (!pad() || static_cast<int64_t>(end - i) > width - static_cast<int64_t>(length))
            return false;
        std::memcpy(line + length, text + i, end - i);
        length += end - i;
        i = end;
    }
    if (!pad())
        return false;
    line[length] = '\n';
    fwrite_unlocked(line, 1, length + 1, stdout);

    ipf_text.clear();
    ipf_held = 0;
    ipf_scan.indent = indent;
    ipf_scan.resume_indent = static_cast<int32_t>(indent);
    ipf_unscanned = {};
    ipf_indent = static_cast<int32_t>(indent);
    scanned_width = ipf_width;
    scanned_step = ipf_step;
    return true;
}

} // namespace

void iprintf(const char *format, ...)
{
    // Someone changed a setting since the held text was scanned: scan it
    // again under the new one, as if it had just arrived.
    bool rescan = false;
    if (ipf_width != scanned_width || ipf_step != scanned_step ||
        ipf_indent != ipf_scan.resume_indent) {
        ipf_scan = linebreak::state{};
        ipf_scan.indent = ipf_indent;
        ipf_scan.resume_indent = ipf_indent;
        ipf_unscanned = {};
        rescan = true;
    }

    const size_t held = ipf_text.size();
    va_list ap;
    va_start(ap, format);
    const added_text added = append_marked(ipf_text, format, &ap);
    va_end(ap);

    if (!rescan && !ipf_reference) {
        if (scan_can_wait(added, held)) {
            ipf_held = ipf_text.size();
            return;
        }
        if (print_whole_line(added, held))
            return;
    }
    ipf_unscanned = {};
    const linebreak::settings set{ipf_width, ipf_step};
    const auto scan = ipf_reference ? linebreak::scan_bytewise : linebreak::scan;
    switch (scan(ipf_text, ipf_scan, set, write_line, nullptr)) {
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
    ipf_scan = linebreak::state{};
    ipf_scan.indent = ipf_indent;
    ipf_scan.resume_indent = ipf_indent;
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

void iprintf_reference(bool on) { ipf_reference = on; }

void iprintf_reset()
{
    ipf_text.clear();
    ipf_held = 0;
    ipf_scan = linebreak::state{};
    ipf_unscanned = {};
    ipf_reference = false;
    ipf_width = scanned_width = 80;
    ipf_indent = 0;
    ipf_step = scanned_step = 2;
}
