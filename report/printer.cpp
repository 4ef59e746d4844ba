#include "report/printer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/xtk.h"
#include "report/bytes.h"

printer ipf_printer;

// A failed write leaves stdout's error flag set; the run's end checks it.
// One thread writes stdout, so its lock is not taken per line.
void printer::write_stdout(void *, const char *bytes, size_t length)
{
#ifdef __GLIBC__
    // Bytes that fit the room left in a fully buffered stdout are copied
    // there, as putc_unlocked puts a byte and as fwrite would copy them, at
    // a fraction of fwrite's cost per line.  A line-buffered or unbuffered
    // stdout leaves no room here, so fwrite takes care of its flushing.
    FILE *out = stdout;
    if (out->_IO_write_end > out->_IO_write_ptr &&
        static_cast<size_t>(out->_IO_write_end - out->_IO_write_ptr) >= length) {
        std::memcpy(out->_IO_write_ptr, bytes, length);
        out->_IO_write_ptr += length;
        return;
    }
#endif
    fwrite_unlocked(bytes, 1, length, stdout);
}

printer::output printer::appending_to(std::string &text)
{
    return {[](void *to, const char *bytes, size_t length) {
                static_cast<std::string *>(to)->append(bytes, length);
            },
            &text};
}

printer::output printer::redirect(output to)
{
    const output before = out_;
    out_ = to;
    return before;
}

inline bool printer::settings_changed() const
{
    return width != scanned_width_ || step != scanned_step_ ||
           indent != scan_.resume_indent;
}

// The held text is to be scanned from its start under the settings now in
// force.
inline void printer::restart_scan()
{
    scan_ = linebreak::state{};
    scan_.indent = indent;
    scan_.resume_indent = indent;
    unscanned_ = {};
    scanned_width_ = width;
    scanned_step_ = step;
}

// True when the text just added may stay unscanned with what came before
// it: no line end, no NUL and no byte but simple ones, its markup keeps the
// indentation from going negative, and the line cannot outgrow the width
// even if every unscanned byte lands on it after the deepest indentation.
// A held text that a scan left is not counted in unscanned_: with one, the
// text is scanned now.
inline bool printer::scan_can_wait(const report_format::added_text &added, size_t held)
{
    if (!added.plain || (held != 0 && !unscanned_.present))
        return false;
    const int64_t from = unscanned_.present ? unscanned_.indent : scan_.indent;
    const int64_t deepest =
        std::max(unscanned_.present ? unscanned_.deepest : scan_.indent,
                 from + added.highest * step);
    if (from + added.lowest * step < 0)
        return false;
    const int64_t longest = std::max(static_cast<int64_t>(scan_.line.size()), deepest) +
                            static_cast<int64_t>(text_.size() - scan_.pos);
    if (longest > std::min<int64_t>(width, linebreak::max_column))
        return false;
    unscanned_ = {true, from + added.level * step, deepest,
                  unscanned_.marked || added.marked};
    return true;
}

// The common call: the held text, if any, is counted in unscanned_, and it
// and the call's text are simple bytes and markup up to the line end that
// closes the call's text.  Scanned byte by byte, a line that fits meets no
// cut, so only the indentation that markup sets matters: such a line is laid
// out and printed here.  False, with nothing changed, for any other call and
// for a line that needs a cut or ends the run.
inline bool printer::print_whole_line(const report_format::added_text &added, size_t held)
{
    if (!added.line_end || (held != 0 && !unscanned_.present))
        return false;
    const int64_t room = std::min<int64_t>(width, linebreak::max_column);
    const char *text = text_.data();
    const size_t last = text_.size() - 1;
    char line[linebreak::max_column + 1];
    int64_t level = scan_.indent;
    size_t length = 0;
    // Indentation is laid down before each byte, the line end's included.
    const auto pad = [&] {
        if (static_cast<int64_t>(length) >= level)
            return true;
        if (level > room)
            return false;
        std::memset(line + length, ' ', static_cast<size_t>(level) - length);
        length = static_cast<size_t>(level);
        return true;
    };
    const bool marked = added.marked || (held != 0 && unscanned_.marked);
    for (size_t i = 0; i < last;) {
        if (marked && text[i] == linebreak::mark) {
            level += text[i + 1] == 'I' ? step : -step;
            if (level < 0)
                return false;
            i += 2;
            continue;
        }
        const void *found = marked ? std::memchr(text + i, linebreak::mark, last - i) : nullptr;
        const size_t end =
            found ? static_cast<size_t>(static_cast<const char *>(found) - text) : last;
        if (!pad() || static_cast<int64_t>(end - i) > room - static_cast<int64_t>(length))
            return false;
        std::memcpy(line + length, text + i, end - i);
        length += end - i;
        i = end;
    }
    if (!pad())
        return false;
    line[length] = '\n';
    write(line, length + 1);
    line_printed(level);
    return true;
}

// Nothing is held after a line that ended at the indentation level.
inline void printer::line_printed(int64_t level)
{
    text_.clear();
    held_ = 0;
    indent = static_cast<int32_t>(level);
    scan_.indent = level;
    scan_.resume_indent = indent;
    unscanned_ = {};
    scanned_width_ = width;
    scanned_step_ = step;
}

// print_line's call with nothing held and simple texts that fit the line:
// laid out straight from the texts, as print_whole_line lays out their
// copy.  False, with nothing changed, for any other.
inline bool printer::print_texts_line(std::string_view first, std::string_view second)
{
    if (!text_.empty() || reference_ || settings_changed())
        return false;
    const int64_t room = std::min<int64_t>(width, linebreak::max_column);
    const int64_t level = scan_.indent;
    const size_t size = first.size() + second.size();
    if (level > room || static_cast<int64_t>(size) > room - level ||
        !bytes::all_simple(first.data(), first.size()) ||
        !bytes::all_simple(second.data(), second.size()))
        return false;
    char line[linebreak::max_column + 1];
    std::memset(line, ' ', static_cast<size_t>(level));
    char *end = line + level;
    end = std::copy(first.begin(), first.end(), end);
    end = std::copy(second.begin(), second.end(), end);
    *end++ = '\n';
    write(line, static_cast<size_t>(end - line));
    line_printed(level);
    return true;
}

// print's call with nothing held whose text is one line of simple bytes
// and markup with no conversion but "%s", "%u", "%d" and "%%": laid out
// straight from the format text and the arguments, as print_whole_line lays
// out what append_marked makes of them.  False, with nothing changed but
// the arguments read, for any other.
inline bool printer::print_formatted_line(const char *format, va_list *ap)
{
    if (!text_.empty() || reference_ || settings_changed())
        return false;
    const int64_t room = std::min<int64_t>(width, linebreak::max_column);
    char line[linebreak::max_column + 1];
    int64_t level = scan_.indent;
    size_t length = 0;
    // Indentation is laid down before each byte, the line end's included.
    const auto pad = [&] {
        if (static_cast<int64_t>(length) >= level)
            return true;
        if (level > room)
            return false;
        std::memset(line + length, ' ', static_cast<size_t>(level) - length);
        length = static_cast<size_t>(level);
        return true;
    };
    const auto put = [&](const char *bytes, size_t count) {
        if (count == 0)
            return true;
        if (!pad() || static_cast<int64_t>(count) > room - static_cast<int64_t>(length))
            return false;
        std::memcpy(line + length, bytes, count);
        length += count;
        return true;
    };
    const auto put_decimal = [&](bool negative, unsigned long long magnitude) {
        char digits[24];
        char *end = digits + sizeof digits;
        char *p = end;
        do {
            *--p = static_cast<char>('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude != 0);
        if (negative)
            *--p = '-';
        return put(p, static_cast<size_t>(end - p));
    };
    using report_format::format_bytes;
    using report_format::simple_byte;
    for (const char *p = format;;) {
        if (*p == '%') {
            bool done = false;
            switch (p[1]) {
            case 's': {
                const char *text = va_arg(*ap, const char *);
                if (text == nullptr)
                    return false;
                const size_t count = std::strlen(text);
                done = bytes::all_simple(text, count) && put(text, count);
                break;
            }
            case 'u':
                done = put_decimal(false, va_arg(*ap, unsigned));
                break;
            case 'd': {
                const long long value = va_arg(*ap, int);
                done = put_decimal(value < 0, static_cast<unsigned long long>(
                                                  value < 0 ? -value : value));
                break;
            }
            case '%':
                done = put("%", 1);
                break;
            default:
                break;
            }
            if (!done)
                return false;
            p += 2;
        } else if (*p == '#' && (p[1] == 'I' || p[1] == 'i')) {
            level += p[1] == 'I' ? step : -step;
            if (level < 0)
                return false;
            p += 2;
        } else if (p[0] == '\n' && p[1] == '\0') {
            if (!pad())
                return false;
            line[length] = '\n';
            write(line, length + 1);
            line_printed(level);
            return true;
        } else {
            // The first byte may be a '#' that is no markup; a NUL ends the
            // text without a line end.
            if (!bytes::is_simple(static_cast<unsigned char>(*p)))
                return false;
            const char *end = p + 1;
            while (format_bytes[static_cast<unsigned char>(*end)] == simple_byte)
                ++end;
            if (!put(p, static_cast<size_t>(end - p)))
                return false;
            p = end;
        }
    }
}

// Scans all of the text, prints every line it completes and keeps the rest.
inline void printer::scan_all()
{
    unscanned_ = {};
    const linebreak::settings set{width, step};
    const auto scan = reference_ ? linebreak::scan_bytewise : linebreak::scan;
    switch (scan(text_, scan_, set, out_.write, out_.context)) {
    case linebreak::fault::none:
        break;
    case linebreak::fault::negative_indentation:
        xtk_fatal("error: negative indentation.");
    case linebreak::fault::space_exhausted:
        xtk_fatal("error: indent space exhausted.");
    }
    linebreak::drop_printed(text_, scan_);
    held_ = text_.size();
    indent = scan_.resume_indent;
    restart_scan();
}

void printer::print(const char *format, va_list ap)
{
    va_list line_args;
    va_copy(line_args, ap);
    const bool printed = print_formatted_line(format, &line_args);
    va_end(line_args);
    if (printed)
        return;

    // Someone changed a setting since the held text was scanned: scan it
    // again under the new one, as if it had just arrived.
    const bool rescan = settings_changed();
    if (rescan)
        restart_scan();

    const size_t held = text_.size();
    va_list args;
    va_copy(args, ap);
    const report_format::added_text added = report_format::append_marked(text_, format, &args);
    va_end(args);
    lay_out(added, held, rescan);
}

void printer::print_line(std::string_view first, std::string_view second)
{
    if (print_texts_line(first, second))
        return;
    const bool rescan = settings_changed();
    if (rescan)
        restart_scan();

    const size_t held = text_.size();
    report_format::added_text added;
    report_format::append_literal(text_, first.data(), first.size(), added);
    report_format::append_literal(text_, second.data(), second.size(), added);
    text_ += '\n';
    added.line_end = added.plain;
    added.plain = false;
    lay_out(added, held, rescan);
}

// Prints or holds the text that a call added after the held bytes.
inline void printer::lay_out(const report_format::added_text &added, size_t held, bool rescan)
{
    if (!rescan && !reference_) {
        if (scan_can_wait(added, held)) {
            held_ = text_.size();
            return;
        }
        if (print_whole_line(added, held))
            return;
    }
    scan_all();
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
    held_ = 0;
    reference_ = false;
    width = 80;
    indent = 0;
    step = 2;
    restart_scan();
}
