#include "report/printer.h"

#include <algorithm>
#include <cstring>

#include "platform/xtk.h"
#include "report/linebreak.h"

// Prints every line that the text completes and keeps the rest.  A text
// with no line end is laid out too: that is what tells whether it may wait.
inline void printer::lay_out()
{
    const linebreak::settings set{width, step};
    const linebreak::scanned left = reference_ ? linebreak::scan_bytewise(text_, indent, set, out_)
                                               : linebreak::scan(text_, indent, set, out_);
    switch (left.result) {
    case linebreak::fault::none:
        break;
    case linebreak::fault::negative_indentation:
        xtk_fatal("error: negative indentation.");
    case linebreak::fault::space_exhausted:
        xtk_fatal("error: indent space exhausted.");
    }
    text_.drop(left.resume);
    indent = left.indent;
    out_.settle();
}

void printer::print(const char *format, va_list *ap)
{
    report_format::append_marked(text_, format, ap);
    lay_out();
}

bool printer::fits(const plain_line &line) const
{
    return bytes::all_simple(line.label) && bytes::all_simple(line.value) && fits_simple(line);
}

namespace {

constexpr size_t block = 16;
constexpr char blanks[block + 1] = "                ";

// Copies of the few bytes of a label or value, without a call of memcpy
// for each: two fixed-size copies that overlap cover any length between
// their size and twice it.
template <size_t size>
[[gnu::always_inline]] inline bool copy_pair(char *to, const char *from, size_t length)
{
    if (length < size)
        return false;
    std::memcpy(to, from, size);
    std::memcpy(to + length - size, from + length - size, size);
    return true;
}

[[gnu::always_inline]] inline void copy_short(char *to, const char *from, size_t length)
{
    if (length > 2 * block) {
        std::memcpy(to, from, length);
        return;
    }
    if (copy_pair<block>(to, from, length) || copy_pair<8>(to, from, length) ||
        copy_pair<4>(to, from, length))
        return;
    for (size_t i = 0; i < length; ++i)
        to[i] = from[i];
}

// Blanks in whole blocks: up to block - 1 bytes past the count, which the
// line's text overwrites (the sink's line room has the slack).
void put_blanks(char *to, size_t count)
{
    for (size_t done = 0; done < count; done += block)
        std::memcpy(to + done, blanks, block);
}

} // namespace

// As many lines as the sink's line room takes at a time (all of an
// entry's): the room is asked for once, not per line.  A line that fits
// is shorter than the room by more than a block of blanks.
void printer::put_plain_lines(std::span<const plain_line> lines)
{
    static_assert(sink::line_room >= linebreak::max_column + block);
    char *out = out_.line();
    size_t used = 0;
    for (const plain_line &line : lines) {
        const size_t length = static_cast<size_t>(line.at) + line.label.size() + line.value.size();
        if (used != 0 && used + length + block >= sink::line_room) {
            // The last line end of a piece is the sink's to put.
            out_.end_line(used - 1);
            out = out_.line();
            used = 0;
        }
        char *at = out + used;
        put_blanks(at, static_cast<size_t>(line.at));
        at += line.at;
        copy_short(at, line.label.data(), line.label.size());
        copy_short(at + line.label.size(), line.value.data(), line.value.size());
        out[used + length] = '\n';
        used += length + 1;
    }
    if (used != 0)
        out_.end_line(used - 1);
    out_.settle();
}

// Most lines of a large report are a label and a value that fit (an
// entry's serial number and dates).
inline bool printer::print_plain_line(std::string_view first, std::string_view second)
{
    const plain_line line{indent, first, second};
    if (!takes_plain_lines() || !fits(line))
        return false;
    put_plain_lines({&line, 1});
    return true;
}

void printer::print_line(std::string_view first, std::string_view second)
{
    if (print_plain_line(first, second))
        return;
    report_format::append_literal(text_, first.data(), first.size());
    report_format::append_literal(text_, second.data(), second.size());
    text_ += '\n';
    lay_out();
}

void printer::set(int32_t new_width, int32_t new_indent, int32_t new_step)
{
    if (new_width != 0) {
        if (new_width > linebreak::max_column)
            xtk_fatal("error: max row width %u, non-negotiable.",
                      static_cast<unsigned>(linebreak::max_column));
        width = new_width;
    }
    if (new_indent >= 0) {
        if (static_cast<int64_t>(new_indent) + 4 > width)
            xtk_fatal("error: indentation too large.");
        indent = new_indent;
    }
    if (new_step > 0)
        step = new_step;
}

void printer::reset()
{
    text_.clear();
    reference_ = false;
    width = 80;
    indent = 0;
    step = 2;
}
