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

// A line of simple bytes that fits, with nothing held before it: what
// the layout would make of it, made at once in the sink.  Most lines of a
// large report are such (an entry's serial number and dates).
inline bool printer::print_plain_line(std::string_view first, std::string_view second)
{
    const size_t length = first.size() + second.size();
    const int64_t room = std::min<int64_t>(width, linebreak::max_column);
    if (reference_ || text_.size() != 0 || length == 0 || indent < 0 ||
        static_cast<int64_t>(indent) + static_cast<int64_t>(length) > room)
        return false;
    if (!bytes::all_simple(first) || !bytes::all_simple(second))
        return false;
    char *line = out_.line();
    std::memset(line, ' ', static_cast<size_t>(indent));
    std::memcpy(line + indent, first.data(), first.size());
    std::memcpy(line + indent + first.size(), second.data(), second.size());
    out_.end_line(static_cast<size_t>(indent) + length);
    out_.settle();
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
