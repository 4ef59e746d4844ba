// An iprintf call's format text and arguments made into marked text (see
// linebreak.h).  The walk over the format text is inline, since the
// printer runs it on every call; the conversions are formatted in
// format.cpp.
#pragma once

#include <array>
#include <cstdarg>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>

#include "report/linebreak.h"

namespace report_format {

// The printer's marked text: appended to inline on every call, since the
// report makes millions of calls.
class marked_text {
public:
    marked_text() { grow(0); }
    void append(const char *bytes, size_t count)
    {
        if (count > capacity_ - size_)
            grow(count);
        std::memcpy(data_.get() + size_, bytes, count);
        size_ += count;
    }
    void append(size_t count, char c)
    {
        if (count > capacity_ - size_)
            grow(count);
        std::memset(data_.get() + size_, c, count);
        size_ += count;
    }
    marked_text &operator+=(char c)
    {
        if (size_ == capacity_)
            grow(1);
        data_[size_++] = c;
        return *this;
    }
    // Drops the first count bytes.
    void drop(size_t count)
    {
        if (count != size_)
            std::memmove(data_.get(), data_.get() + count, size_ - count);
        size_ -= count;
    }
    void clear() { size_ = 0; }
    size_t size() const { return size_; }
    operator std::string_view() const { return {data_.get(), size_}; }

private:
    void grow(size_t more);

    std::unique_ptr<char[]> data_;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

// Appends bytes that came from an argument as they are, a NUL as a doubled
// mark.
void append_literal(marked_text &out, const char *text, size_t count);
// Appends the text of a "%s" argument as it is.
void append_argument(marked_text &out, const char *text);
// Appends the digits of a value as "%u" and "%d" print them.
void append_decimal(marked_text &out, bool negative, unsigned long long magnitude);
// Formats the conversion that starts at directive ('%'), any but "%%",
// "%s", "%u" and "%d", and returns the byte after it.  The conversion is
// parsed once: simple integers are formatted here, the rest by the
// toolkit's formatter.  One that the report cannot use ends the run
// through xtk_fatal.
const char *append_conversion(marked_text &out, const char *directive, va_list *ap);

// The bytes of a format text that end a stretch of literal text.
inline constexpr std::array<bool, 256> literal_end = [] {
    std::array<bool, 256> ends{};
    ends['\0'] = ends['%'] = ends['#'] = true;
    return ends;
}();

// Appends the formatted text to out, the format text's markup marked.
// Markup inside a conversion ("%#x") or split by one ("#%sI") is none, and
// bytes that arguments give are text, markup-like or not.
inline void append_marked(marked_text &out, const char *format, va_list *ap)
{
    const char *p = format;
    while (*p) {
        if (*p == '%') {
            // The conversions that the report makes on every entry first.
            switch (p[1]) {
            case 's':
                append_argument(out, va_arg(*ap, const char *));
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
            }
        } else if (*p == '#' && (p[1] == 'I' || p[1] == 'i')) {
            const char markup[2] = {linebreak::mark, p[1]};
            out.append(markup, 2);
            p += 2;
        } else {
            // The first byte may be a '#' that is no markup.
            const char *end = p + 1;
            while (!literal_end[static_cast<unsigned char>(*end)])
                ++end;
            out.append(p, static_cast<size_t>(end - p));
            p = end;
        }
    }
}

} // namespace report_format
