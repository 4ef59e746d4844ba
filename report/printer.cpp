#include "report/printer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>

#include "platform/xtk.h"
#include "report/bytes.h"

printer ipf_printer;

// A line that needs no cut, laid out as a byte-by-byte scan would lay it
// out: each byte placed after the indentation in force, the line end's
// included, within the room of the width.
class printer::whole_line {
public:
    whole_line(int64_t level, int64_t room) : level_(level), room_(room) {}

    // Markup: false when the indentation goes below 0.
    bool shift(int64_t by)
    {
        level_ += by;
        return level_ >= 0;
    }
    // False when the bytes or their indentation do not fit.
    bool put(const char *bytes, size_t count)
    {
        if (count == 0)
            return true;
        if (!pad() || static_cast<int64_t>(count) > room_ - static_cast<int64_t>(length_))
            return false;
        std::memcpy(line_ + length_, bytes, count);
        length_ += count;
        return true;
    }
    // The line with its end, or none when the end's indentation does not fit.
    std::optional<std::string_view> end()
    {
        if (!pad())
            return std::nullopt;
        line_[length_] = '\n';
        return std::string_view(line_, length_ + 1);
    }
    int64_t level() const { return level_; }

private:
    bool pad()
    {
        if (static_cast<int64_t>(length_) >= level_)
            return true;
        if (level_ > room_)
            return false;
        std::memset(line_ + length_, ' ', static_cast<size_t>(level_) - length_);
        length_ = static_cast<size_t>(level_);
        return true;
    }

    char line_[linebreak::max_column + 1];
    size_t length_ = 0;
    int64_t level_;
    int64_t room_;
};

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
    const char *text = text_.data();
    const size_t last = text_.size() - 1;
    whole_line line(scan_.indent, std::min<int64_t>(width, linebreak::max_column));
    const bool marked = added.marked || (held != 0 && unscanned_.marked);
    for (size_t i = 0; i < last;) {
        if (marked && text[i] == linebreak::mark) {
            if (!line.shift(text[i + 1] == 'I' ? step : -step))
                return false;
            i += 2;
            continue;
        }
        const void *found = marked ? std::memchr(text + i, linebreak::mark, last - i) : nullptr;
        const size_t end =
            found ? static_cast<size_t>(static_cast<const char *>(found) - text) : last;
        if (!line.put(text + i, end - i))
            return false;
        i = end;
    }
    return print_line_of(line);
}

// Ends the line and prints it; nothing is held after it.  False, with
// nothing changed, when the end's indentation does not fit.
inline bool printer::print_line_of(whole_line &line)
{
    const std::optional<std::string_view> text = line.end();
    if (!text)
        return false;
    write(text->data(), text->size());
    text_.clear();
    held_ = 0;
    indent = static_cast<int32_t>(line.level());
    scan_.indent = line.level();
    scan_.resume_indent = indent;
    unscanned_ = {};
    scanned_width_ = width;
    scanned_step_ = step;
    return true;
}

// print_line's call with nothing held and simple texts that fit the line:
// laid out straight from the texts, as print_whole_line lays out their
// copy.  False, with nothing changed, for any other.
inline bool printer::print_texts_line(std::string_view first, std::string_view second)
{
    if (!text_.empty() || reference_ || settings_changed())
        return false;
    if (!bytes::all_simple(first.data(), first.size()) ||
        !bytes::all_simple(second.data(), second.size()))
        return false;
    whole_line line(scan_.indent, std::min<int64_t>(width, linebreak::max_column));
    return line.put(first.data(), first.size()) && line.put(second.data(), second.size()) &&
           print_line_of(line);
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
    whole_line line(scan_.indent, std::min<int64_t>(width, linebreak::max_column));
    const auto put_decimal = [&](bool negative, unsigned long long magnitude) {
        char digits[report_format::decimal_room];
        char *end = digits + sizeof digits;
        const char *start = report_format::decimal_digits(end, negative, magnitude);
        return line.put(start, static_cast<size_t>(end - start));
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
                done = bytes::all_simple(text, count) && line.put(text, count);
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
                done = line.put("%", 1);
                break;
            default:
                break;
            }
            if (!done)
                return false;
            p += 2;
        } else if (*p == '#' && (p[1] == 'I' || p[1] == 'i')) {
            if (!line.shift(p[1] == 'I' ? step : -step))
                return false;
            p += 2;
        } else if (p[0] == '\n' && p[1] == '\0') {
            return print_line_of(line);
        } else {
            // The first byte may be a '#' that is no markup; a NUL ends the
            // text without a line end.
            if (!bytes::is_simple(static_cast<unsigned char>(*p)))
                return false;
            const char *end = p + 1;
            while (format_bytes[static_cast<unsigned char>(*end)] == simple_byte)
                ++end;
            if (!line.put(p, static_cast<size_t>(end - p)))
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
