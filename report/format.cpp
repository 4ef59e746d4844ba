/*
 * Formats the conversions that the inline walk in format.h does not handle itself, and holds the
 * slower parts of marked_text. append_conversion has parse split the directive, then picks the
 * argument's type from the conversion and its length. Plain integers are laid out here by
 * append_padded; the others go to the toolkit's formatter with a rebuilt directive. The steps
 * share the caller's va_list through a pointer, so each argument must be taken exactly once and in
 * order: width, precision, value.
 */
#include "report/format.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <utility>

#include "platform/xtk.h"
#include "report/linebreak.h"

namespace report_format {
namespace {

// Formats one conversion with the toolkit's formatter, whatever its length.
void append_formatted(marked_text &out, const char *spec, ...)
{
    char small[64];
    va_list ap;
    va_start(ap, spec);
    int count = xtk_vsnprintf(small, sizeof small, spec, ap);
    va_end(ap);
    // A failed conversion adds nothing to the text.
    if (count < 0)
        return;
    // The count leaves out the closing NUL, so 63 bytes still fit and 64 do not.
    if (static_cast<size_t>(count) < sizeof small) {
        append_literal(out, small, static_cast<size_t>(count));
        return;
    }
    std::string big(static_cast<size_t>(count) + 1, '\0');
    // The first pass has used up the list, so it must be started again.
    va_start(ap, spec);
    xtk_vsnprintf(big.data(), big.size(), spec, ap);
    va_end(ap);
    // The length comes from the count, not from strlen, since "%c" with a 0 argument produces a
    // NUL that belongs to the text.
    append_literal(out, big.data(), static_cast<size_t>(count));
}

// Since this never returns, the cases that call it need no break and fall into nothing.
[[noreturn]] void unsupported(const char *directive, const char *end)
{
    // The directive sits in the middle of the format text with no NUL after it, so the precision
    // sets where it stops.
    xtk_fatal("error: unsupported conversion \"%.*s\" in a report text.",
              static_cast<int>(end - directive), directive);
}

// The digits of value in Base, written backwards so that they end at end;
// returns their start.
template <unsigned Base> char *digits(unsigned long long value, char *end, bool upper)
{
    const char *const set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    // Runs at least once, so that 0 gives "0". For 255 in base 16, 'f' is stored at end - 1, then
    // another at end - 2.
    do {
        *--end = set[value % Base];
        value /= Base;
    } while (value != 0);
    return end;
}

enum class length_modifier { none, hh, h, l, ll, j, z, t, L };

// A conversion as its directive gives it, '*' values read.
struct directive_parts {
    std::string spec;            // the directive with '*' values written in
    bool left = false;           // '-'
    bool zeros = false;          // '0'
    bool other_flags = false;    // '+', ' ', '#' or '\''
    // Wider than int, so that the lowest int given for '*' can still be negated.
    int64_t width = 0;
    // Also set by a '.' with no digits, which means precision 0.
    bool has_precision = false;
    length_modifier length = length_modifier::none;
    char conversion = '\0';
};

// An integer whose directive sets no more than '-', '0' and a width, and
// whose value needs no narrowing, as the toolkit's formatter would print it:
// no directive to rebuild and read again.
bool direct_integer(const directive_parts &d)
{
    // The other flags and a precision change the digits or the sign, which append_padded knows
    // nothing of. The short lengths need the value cut first: "%hhx" prints 0x1ff as "ff". The
    // width limit bounds the padding written here; 4097 already goes to the toolkit.
    return !d.other_flags && !d.has_precision && d.width <= 4096 &&
           d.length != length_modifier::hh && d.length != length_modifier::h;
}

void append_padded(marked_text &out, const directive_parts &d, bool negative,
                   unsigned long long magnitude)
{
    // Base 8 needs the most room: 22 digits for a 64-bit value.
    char text[32];
    char *end = text + sizeof text;
    char *p;
    switch (d.conversion) {
    case 'o': p = digits<8>(magnitude, end, false); break;
    case 'x': case 'X': p = digits<16>(magnitude, end, d.conversion == 'X'); break;
    default: p = digits<10>(magnitude, end, false); break;
    }
    const size_t length = static_cast<size_t>(end - p) + (negative ? 1 : 0);
    const size_t pad = d.width > static_cast<int64_t>(length)
                           ? static_cast<size_t>(d.width) - length
                           : 0;
    // Blanks go before the sign, zeros between sign and digits. With -42 and width 6, the length
    // is 3 and the pad 3: "   -42" plain, "-00042" with '0', "-42   " with '-'. When both flags
    // are given, '-' wins.
    if (pad != 0 && !d.left && !d.zeros)
        out.append(pad, ' ');
    if (negative)
        out += '-';
    if (pad != 0 && !d.left && d.zeros)
        out.append(pad, '0');
    out.append(p, static_cast<size_t>(end - p));
    if (pad != 0 && d.left)
        out.append(pad, ' ');
}

// The types are those the argument has after promotion in a variadic call, and must match the
// length modifier kept in d.spec. Each path takes the argument once.
template <typename Signed, typename Unsigned>
void append_integer(marked_text &out, const directive_parts &d, bool is_signed, va_list *ap)
{
    if (direct_integer(d)) {
        if (is_signed) {
            const Signed value = va_arg(*ap, Signed);
            const auto wide = static_cast<unsigned long long>(value);
            // Subtracting in unsigned arithmetic gives the magnitude even for the lowest value,
            // whose negation would overflow: -5 widens to 2^64 - 5, and 0 minus that is 5.
            append_padded(out, d, value < 0, value < 0 ? 0ull - wide : wide);
        } else {
            append_padded(out, d, false, va_arg(*ap, Unsigned));
        }
    } else if (is_signed) {
        append_formatted(out, d.spec.c_str(), va_arg(*ap, Signed));
    } else {
        append_formatted(out, d.spec.c_str(), va_arg(*ap, Unsigned));
    }
}

// Reads the directive that starts at directive ('%', not "%%") up to its
// conversion byte, which it leaves in d.conversion, and returns the byte
// after it.  '*' widths and precisions are read from the arguments and
// written into d.spec, so that each conversion is formatted alone.
const char *parse(const char *directive, va_list *ap, directive_parts &d)
{
    const char *p = directive + 1;
    d.spec = "%";
    // strchr also finds the closing NUL of its set, so the test of *p is what stops the loop at
    // the end of the text.
    for (; *p && std::strchr("-+ #0'", *p); ++p) {
        d.left |= *p == '-';
        d.zeros |= *p == '0';
        d.other_flags |= *p != '-' && *p != '0';
        d.spec += *p;
    }
    if (*p == '*') {
        int width = va_arg(*ap, int);
        // A negative '*' width means '-' and its absolute value: -8 is written into the spec as
        // "-8", where the sign reads as a flag.
        d.left |= width < 0;
        d.width = width < 0 ? -static_cast<int64_t>(width) : width;
        if (width < 0)
            d.spec += '-';
        d.spec += std::to_string(d.width);
        ++p;
    } else {
        for (; *p >= '0' && *p <= '9'; ++p) {
            // The cap leaves room for the next step, ten times the cap plus 9, so a long run of
            // digits cannot overflow. The spec keeps the digits as written.
            d.width = std::min<int64_t>(d.width * 10 + (*p - '0'), INT64_MAX / 16);
            d.spec += *p;
        }
    }
    if (*p == '.') {
        ++p;
        if (*p == '*') {
            int precision = va_arg(*ap, int);
            // A negative '*' precision counts as none given: "%.*x" with -1 becomes "%x" and may
            // still take the direct path.
            if (precision >= 0) {
                d.has_precision = true;
                d.spec += '.';
                d.spec += std::to_string(precision);
            }
            ++p;
        } else {
            d.has_precision = true;
            d.spec += '.';
            while (*p >= '0' && *p <= '9')
                d.spec += *p++;
        }
    }

    struct modifier {
        const char *text;
        length_modifier kind;
    };
    // The doubled letters must come before the single ones: otherwise "hh" would match as "h", and
    // the second 'h' would be taken for the conversion.
    static constexpr modifier modifiers[] = {
        {"hh", length_modifier::hh}, {"ll", length_modifier::ll}, {"h", length_modifier::h},
        {"l", length_modifier::l},   {"j", length_modifier::j},   {"z", length_modifier::z},
        {"t", length_modifier::t},   {"L", length_modifier::L},
    };
    for (const modifier &m : modifiers) {
        size_t size = std::strlen(m.text);
        if (std::strncmp(p, m.text, size) == 0) {
            d.length = m.kind;
            d.spec.append(p, size);
            p += size;
            break;
        }
    }

    d.conversion = *p;
    // The format text ended inside the directive, as in "%5". Going on would return a pointer past
    // the closing NUL.
    if (!d.conversion)
        unsupported(directive, p);
    d.spec += d.conversion;
    return p + 1;
}

} // namespace

void marked_text::grow(size_t more)
{
    // Doubling keeps the number of copies low over many small appends, and size_ + more covers one
    // large append: 250 bytes held of 256 and 300 more give 550. The floor of 256 serves the
    // constructor's grow(0), so that a buffer exists from the start.
    const size_t capacity = std::max({capacity_ * 2, size_ + more, size_t{256}});
    std::unique_ptr<char[]> data(new char[capacity]);
    if (size_ != 0)
        std::memcpy(data.get(), data_.get(), size_);
    data_ = std::move(data);
    capacity_ = capacity;
}

void append_literal(marked_text &out, const char *text, size_t count)
{
    if (count == 0)
        return;
    const char *end = text + count;
    for (;;) {
        // Splits at each NUL: "a", NUL, "b" gives "a", two marks, "b". A NUL in the last place
        // leaves an empty rest, which ends the loop in the next round.
        const char *nul = static_cast<const char *>(std::memchr(text, '\0', end - text));
        const char *stop = nul ? nul : end;
        out.append(text, static_cast<size_t>(stop - text));
        if (!nul)
            return;
        out += linebreak::mark;
        out += linebreak::mark;
        text = nul + 1;
    }
}

void append_argument(marked_text &out, const char *text)
{
    // A C string holds no NUL to double, so its bytes are copied directly. A null pointer is left
    // to the toolkit's formatter, which decides on the text for it.
    if (text)
        out.append(text, std::strlen(text));
    else
        append_formatted(out, "%s", text);
}

void append_decimal(marked_text &out, bool negative, unsigned long long magnitude)
{
    // Room for the 20 digits of the largest 64-bit value and a sign.
    char text[24];
    char *end = text + sizeof text;
    char *p = digits<10>(magnitude, end, false);
    if (negative)
        *--p = '-';
    out.append(p, static_cast<size_t>(end - p));
}

const char *append_conversion(marked_text &out, const char *directive, va_list *ap)
{
    directive_parts d;
    // Must run before any value is taken, because '*' arguments come ahead of it in the list.
    const char *p = parse(directive, ap, d);

    switch (d.conversion) {
    case 'd': case 'i': case 'o': case 'u': case 'x': case 'X': {
        bool is_signed = d.conversion == 'd' || d.conversion == 'i';
        switch (d.length) {
        // A char or short argument arrives as int; d.spec still has the 'h' or "hh", so the
        // toolkit does the narrowing.
        case length_modifier::none: case length_modifier::hh: case length_modifier::h:
            append_integer<int, unsigned>(out, d, is_signed, ap);
            break;
        case length_modifier::l:
            append_integer<long, unsigned long>(out, d, is_signed, ap);
            break;
        case length_modifier::ll:
            append_integer<long long, unsigned long long>(out, d, is_signed, ap);
            break;
        case length_modifier::j:
            append_integer<intmax_t, uintmax_t>(out, d, is_signed, ap);
            break;
        case length_modifier::z:
            append_integer<std::make_signed_t<size_t>, size_t>(out, d, is_signed, ap);
            break;
        case length_modifier::t:
            append_integer<ptrdiff_t, std::make_unsigned_t<ptrdiff_t>>(out, d, is_signed,
                                                                       ap);
            break;
        case length_modifier::L:
            unsupported(directive, p);
        }
        break;
    }
    case 'c':
        if (d.length != length_modifier::none)
            unsupported(directive, p);
        append_formatted(out, d.spec.c_str(), va_arg(*ap, int));
        break;
    // Reached for strings with flags, a width or a precision, such as "%-10s" or "%.3s".
    case 's':
        if (d.length != length_modifier::none)
            unsupported(directive, p);
        // A plain "%s" never gets here.
        append_formatted(out, d.spec.c_str(), va_arg(*ap, const char *));
        break;
    case 'p':
        append_formatted(out, d.spec.c_str(), va_arg(*ap, void *));
        break;
    // A float arrives as double, so only 'L' changes the type to take.
    case 'e': case 'E': case 'f': case 'F': case 'g': case 'G': case 'a': case 'A':
        if (d.length == length_modifier::L)
            append_formatted(out, d.spec.c_str(), va_arg(*ap, long double));
        else
            append_formatted(out, d.spec.c_str(), va_arg(*ap, double));
        break;
    // Every other byte ends the run here, "%n" and a '%' after a width ("%5%") among them.
    default:
        unsupported(directive, p);
    }
    return p;
}

} // namespace report_format
