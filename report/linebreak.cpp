#include "report/linebreak.h"

#include <algorithm>

#include "report/bytes.h"

namespace linebreak {
namespace {

// A fresh line that begins at from, blanks skipped, with indentation indent.
void start_line(std::string_view text, state &st, size_t from, int64_t indent)
{
    while (from < text.size() && text[from] == ' ')
        ++from;
    st.pos = st.resume = from;
    st.indent = indent;
    st.resume_indent = static_cast<int32_t>(indent);
    st.line.clear();
    st.run = 0;
    st.placed = false;
    st.has_break = false;
}

// Hands the line's first length bytes and a line end to emit, in one call;
// a fresh line starts after.
void finish_line(state &st, size_t length, sink emit, void *context)
{
    st.line.resize(length);
    st.line += '\n';
    emit(context, st.line.data(), st.line.size());
}

void set_break(state &st, size_t end)
{
    st.has_break = true;
    st.break_end = end;
    st.break_column = st.line.size();
    st.break_indent = static_cast<int32_t>(st.indent);
    st.run = 0;
}

// How many plain bytes from pos on can be placed one after another with
// nothing else happening: no cut (the line stays within the width and the
// column limit) and no break point from a long run.  Placing them is then
// the same as scanning them one by one.
size_t plain_stretch(std::string_view text, const state &st, int64_t width)
{
    const auto column = static_cast<int64_t>(st.line.size());
    int64_t room = std::min(width, max_column) - column + 1;
    room = std::min(room, width - st.indent - 2 - st.run);
    if (room <= 0)
        return 0;
    const size_t limit =
        std::min(text.size(), st.pos + static_cast<size_t>(room));
    size_t end = st.pos;
    while (end < limit && bytes::is_plain(static_cast<unsigned char>(text[end])))
        ++end;
    return end - st.pos;
}

int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// The byte that the escape "\XX" at pos stands for, or -1.
int escaped_byte(std::string_view text, size_t pos)
{
    if (pos >= text.size() || text.size() - pos < 3 || text[pos] != '\\')
        return -1;
    const int high = hex_digit(text[pos + 1]);
    const int low = hex_digit(text[pos + 2]);
    return high < 0 || low < 0 ? -1 : high * 16 + low;
}

// The length of the UTF-8 sequence that a byte of this value leads.
size_t lead_size(int c)
{
    return c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xC2 && c <= 0xDF ? 2 : 1;
}

bool is_continuation(int c) { return c >= 0x80 && c <= 0xBF; }

// The bytes from pos on that no cut may part: a UTF-8 character, or an
// escape of the name texts: "\XX", the escapes of all bytes of one
// character, or a backslash and the printable byte it escapes.  Markup and
// a NUL (a doubled mark) count as two.
size_t unit_size(std::string_view text, size_t pos)
{
    const auto c = static_cast<unsigned char>(text[pos]);
    const size_t left = text.size() - pos;
    if (c == static_cast<unsigned char>(mark))
        return std::min<size_t>(2, left);
    if (const int byte = escaped_byte(text, pos); byte >= 0) {
        const size_t size = lead_size(byte);
        for (size_t k = 1; k < size; ++k)
            if (!is_continuation(escaped_byte(text, pos + 3 * k)))
                return 3;
        return 3 * size;
    }
    if (c == '\\' && left >= 2) {
        const auto next = static_cast<unsigned char>(text[pos + 1]);
        return next >= ' ' && next < 0x7F ? 2 : 1;
    }
    const size_t size = lead_size(c);
    if (size > left)
        return 1;
    for (size_t k = 1; k < size; ++k)
        if (!is_continuation(static_cast<unsigned char>(text[pos + k])))
            return 1;
    return size;
}

// The unit that holds the byte at pos, found from the start of the line,
// which is the start of a unit; text_before tells whether the line holds
// text in front of it.
struct unit {
    size_t start;
    size_t end;
    bool text_before;
};

unit unit_at(std::string_view text, const state &st, size_t pos)
{
    unit u{st.resume, st.resume, false};
    for (;;) {
        u.end = u.start + unit_size(text, u.start);
        if (u.end > pos)
            return u;
        const char kind = u.start + 1 < text.size() ? text[u.start + 1] : mark;
        if (text[u.start] != mark || (kind != 'I' && kind != 'i'))
            u.text_before = true;
        u.start = u.end;
    }
}

// A run that reached its limit with the byte at st.pos, of size bytes, is
// split after that byte, or before the unit that the byte does not end; a
// unit that begins its line is split after its end (its last byte comes
// back here).
void break_run(std::string_view text, state &st, size_t size)
{
    const size_t after = st.pos + size;
    const unit u = unit_at(text, st, st.pos);
    if (u.end <= after) {
        set_break(st, after);
        return;
    }
    if (!u.text_before)
        return;
    // A unit holds no markup and no NUL: its bytes take one column each.
    const size_t placed = after - u.start;
    set_break(st, u.start);
    st.break_column = st.line.size() - placed;
    st.run = static_cast<int64_t>(placed);
}

// A line that ends at a line end within the text and, as it stands, fits
// the width: placed, printed and left in one step.  Scanned byte by byte it
// meets no cut, so its break points and runs change nothing, and only the
// indentation that markup sets is followed.  False, with st as it was, for
// any line that needs more: a cut, a fault, white space other than blanks,
// NUL or bytes beyond ASCII.
bool whole_line(std::string_view text, state &st, const settings &set,
                sink emit, void *context)
{
    const size_t newline = text.find('\n', st.pos);
    if (newline == std::string_view::npos)
        return false;
    const size_t kept = st.line.size();
    int64_t indent = st.indent;
    size_t i = st.pos;
    bool fits = true;
    while (fits && i < newline) {
        if (text[i] == mark) {
            const char kind = text[i + 1];
            if (kind == 'I')
                indent += set.step;
            else if (kind == 'i')
                indent -= set.step;
            fits = (kind == 'I' || kind == 'i') && indent >= 0;
            i += 2;
            continue;
        }
        const size_t end = bytes::simple_end(text.data(), i, newline);
        fits = end > i && indent <= max_column;
        if (fits) {
            if (static_cast<int64_t>(st.line.size()) < indent)
                st.line.append(static_cast<size_t>(indent) - st.line.size(), ' ');
            st.line.append(text.data() + i, end - i);
            i = end;
        }
    }
    // The line end itself is padded to the indentation like any byte.
    fits = fits && indent <= max_column &&
           static_cast<int64_t>(st.line.size()) <= max_column;
    if (fits && static_cast<int64_t>(st.line.size()) < indent)
        st.line.append(static_cast<size_t>(indent) - st.line.size(), ' ');
    if (!fits || static_cast<int64_t>(st.line.size()) > set.width) {
        st.line.resize(kept);
        return false;
    }
    finish_line(st, st.line.size(), emit, context);
    start_line(text, st, newline + 1, indent);
    return true;
}

// Scans byte by byte up to the first line that it prints, or to the end of
// the text; with stretches, the rest of a word in one step.
fault scan_line(std::string_view text, state &st, const settings &set,
                sink emit, void *context, bool stretches)
{
    const int64_t width = set.width;
    while (st.pos < text.size()) {
        if (static_cast<int64_t>(st.line.size()) > max_column)
            return fault::space_exhausted;
        char byte = text[st.pos];
        size_t size = 1;
        if (byte == mark) {
            char kind = st.pos + 1 < text.size() ? text[st.pos + 1] : mark;
            if (kind == 'I') {
                st.indent += set.step;
                st.pos += 2;
                continue;
            }
            if (kind == 'i') {
                st.indent -= set.step;
                if (st.indent < 0)
                    return fault::negative_indentation;
                st.pos += 2;
                continue;
            }
            size = 2;
        }

        // Indentation is laid down before each byte, so that a level opened
        // in mid-line pads that line; the checks above bound the line to
        // max_column + 1 bytes.
        if (st.indent > max_column)
            return fault::space_exhausted;
        size_t unpadded = st.line.size();
        if (static_cast<int64_t>(unpadded) < st.indent)
            st.line.append(static_cast<size_t>(st.indent) - unpadded, ' ');

        if (static_cast<int64_t>(st.line.size()) > width) {
            if (st.has_break) {
                finish_line(st, st.break_column, emit, context);
                start_line(text, st, st.break_end, st.break_indent);
                return fault::none;
            }
            // No break point: only runs of white space that is not a blank,
            // an indentation past the width or a negative width get here.
            // Cut before this byte's unit if the line holds text before it;
            // else place the byte, which gives the line a break point or
            // text, or takes the unit on.
            const unit u = unit_at(text, st, st.pos);
            if (u.text_before) {
                const size_t cut = unpadded - (st.pos - u.start);
                finish_line(st, cut, emit, context);
                start_line(text, st, u.start, st.indent);
                return fault::none;
            }
        }

        if (byte == '\n') {
            finish_line(st, st.line.size(), emit, context);
            start_line(text, st, st.pos + 1, st.indent);
            return fault::none;
        }

        st.line += byte;
        st.placed = true;
        if (byte == ' ' && (st.pos == st.resume || text[st.pos - 1] != ' '))
            set_break(st, st.pos + 1);
        if (!bytes::is_white(static_cast<unsigned char>(byte)) &&
            ++st.run > width - st.indent - 2)
            break_run(text, st, size);
        st.pos += size;

        if (stretches && bytes::is_plain(static_cast<unsigned char>(byte))) {
            const size_t stretch = plain_stretch(text, st, width);
            st.line.append(text.data() + st.pos, stretch);
            st.run += static_cast<int64_t>(stretch);
            st.pos += stretch;
        }
    }
    return fault::none;
}

} // namespace

// Each line whole where it can be, else byte by byte.
fault scan(std::string_view text, state &st, const settings &set, sink emit,
           void *context)
{
    while (st.pos < text.size()) {
        if (whole_line(text, st, set, emit, context))
            continue;
        const fault f = scan_line(text, st, set, emit, context, true);
        if (f != fault::none)
            return f;
    }
    return fault::none;
}

fault scan_bytewise(std::string_view text, state &st, const settings &set,
                    sink emit, void *context)
{
    while (st.pos < text.size()) {
        const fault f = scan_line(text, st, set, emit, context, false);
        if (f != fault::none)
            return f;
    }
    return fault::none;
}

void drop_printed(std::string &text, state &st)
{
    if (st.resume == 0)
        return;
    text.erase(0, st.resume);
    st.pos -= st.resume;
    if (st.has_break)
        st.break_end -= st.resume;
    st.resume = 0;
}

} // namespace linebreak
