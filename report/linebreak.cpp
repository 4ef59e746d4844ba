#include "report/linebreak.h"

#include <algorithm>
#include <cstring>

#include "report/bytes.h"

namespace linebreak {
namespace {

// Where the scan of one text stands.
struct state {
    size_t pos = 0;             // next byte to scan
    size_t resume = 0;          // first byte not printed yet
    int64_t indent = 0;         // indentation in force at pos
    int32_t resume_indent = 0;  // indentation in force at resume
    size_t column = 0;          // bytes placed on the line, indentation included
    int64_t run = 0;            // non-blank bytes since the last break point
    bool has_break = false;
    size_t break_end = 0;       // position after the break byte
    size_t break_column = 0;    // line bytes that a cut there prints
    int32_t break_indent = 0;   // indentation in force at the break byte
};

// A fresh line that begins at from, blanks skipped, with indentation indent.
void start_line(std::string_view text, state &st, size_t from, int64_t indent)
{
    while (from < text.size() && text[from] == ' ')
        ++from;
    st.pos = st.resume = from;
    st.indent = indent;
    st.resume_indent = static_cast<int32_t>(indent);
    st.column = 0;
    st.run = 0;
    st.has_break = false;
}

void set_break(state &st, size_t end)
{
    st.has_break = true;
    st.break_end = end;
    st.break_column = st.column;
    st.break_indent = static_cast<int32_t>(st.indent);
    st.run = 0;
}

// How many plain bytes from pos on can be placed one after another with
// nothing else happening: no cut (the line stays within the width and the
// column limit) and no break point from a long run.  Placing them is then
// the same as scanning them one by one.
size_t plain_stretch(std::string_view text, const state &st, int64_t width)
{
    const auto column = static_cast<int64_t>(st.column);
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
// a NUL are pieces of their own.
size_t unit_size(std::string_view text, size_t pos)
{
    const piece p = piece_at(text, pos);
    if (p.kind == piece_kind::in || p.kind == piece_kind::out || p.kind == piece_kind::nul)
        return p.end - pos;
    const auto c = static_cast<unsigned char>(text[pos]);
    const size_t left = text.size() - pos;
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
        const piece_kind kind = piece_at(text, u.start).kind;
        if (kind != piece_kind::in && kind != piece_kind::out)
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
    st.break_column = st.column - placed;
    st.run = static_cast<int64_t>(placed);
}

// Pads the line with blanks up to the indentation.
void pad(char *line, state &st)
{
    if (static_cast<int64_t>(st.column) < st.indent) {
        std::memset(line + st.column, ' ', static_cast<size_t>(st.indent) - st.column);
        st.column = static_cast<size_t>(st.indent);
    }
}

// What whole_line did.
enum class laid {
    line,  // printed a line
    rest,  // placed the rest of the text, which no cut touches: it stays held
    no,    // nothing printed: the line needs the byte-by-byte scan
};

// The line that starts at pos with indentation level, if, as it stands, it
// fits the width, up to its line end or the end of the text: laid out in one
// step.  Scanned byte by byte it meets no cut, so its break points and runs
// change nothing, and only the indentation that markup sets is followed.
// A printed line moves pos and level to the next line.  Any line that needs
// more (a cut, a fault, white space other than blanks, NUL or bytes beyond
// ASCII) is left to the scan.
laid whole_line(std::string_view text, size_t &pos, int64_t &level, const settings &set,
                sink &out)
{
    char *line = out.line();
    const int64_t room = std::min<int64_t>(set.width, max_column);
    size_t column = 0;
    int64_t indent = level;
    for (size_t i = pos; i < text.size();) {
        const piece p = piece_at(text, i);
        switch (p.kind) {
        case piece_kind::in:
            indent += set.step;
            i = p.end;
            continue;
        case piece_kind::out:
            indent -= set.step;
            if (indent < 0)
                return laid::no;
            i = p.end;
            continue;
        case piece_kind::simple:
        case piece_kind::line_end:
            break;
        case piece_kind::nul:
        case piece_kind::other:
            return laid::no;
        }
        // The line end is padded to the indentation like any byte.  Blanks
        // go eight at a time, within the line's room.
        if (static_cast<int64_t>(column) < indent) {
            if (indent > room)
                return laid::no;
            for (size_t k = column; k < static_cast<size_t>(indent); k += 8)
                std::memcpy(line + k, "        ", 8);
            column = static_cast<size_t>(indent);
        }
        if (p.kind == piece_kind::line_end) {
            out.end_line(column);
            pos = p.end;
            while (pos < text.size() && text[pos] == ' ')
                ++pos;
            level = indent;
            return laid::line;
        }
        // One byte more than fits is enough to tell.
        const int64_t left = room - static_cast<int64_t>(column);
        if (left <= 0)
            return laid::no;
        const size_t end = bytes::copy_simple(
            line + column, text.data(), i, std::min(text.size(), i + static_cast<size_t>(left) + 1));
        if (static_cast<int64_t>(end - i) > left)
            return laid::no;
        column += end - i;
        i = end;
    }
    return laid::rest;
}

// Scans byte by byte up to the first line that it prints, or to the end of
// the text; with stretches, the rest of a word in one step.
fault scan_line(std::string_view text, state &st, const settings &set, sink &out,
                bool stretches)
{
    const int64_t width = set.width;
    char *line = out.line();
    while (st.pos < text.size()) {
        if (static_cast<int64_t>(st.column) > max_column)
            return fault::space_exhausted;
        const piece p = piece_at(text, st.pos);
        if (p.kind == piece_kind::in) {
            st.indent += set.step;
            st.pos = p.end;
            continue;
        }
        if (p.kind == piece_kind::out) {
            st.indent -= set.step;
            if (st.indent < 0)
                return fault::negative_indentation;
            st.pos = p.end;
            continue;
        }
        const char byte = p.kind == piece_kind::nul ? '\0' : text[st.pos];
        const size_t size = p.end - st.pos;

        // Indentation is laid down before each byte, so that a level opened
        // in mid-line pads that line; the checks above bound the line to
        // max_column + 1 bytes.
        if (st.indent > max_column)
            return fault::space_exhausted;
        const size_t unpadded = st.column;
        pad(line, st);

        if (static_cast<int64_t>(st.column) > width) {
            if (st.has_break) {
                out.end_line(st.break_column);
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
                out.end_line(cut);
                start_line(text, st, u.start, st.indent);
                return fault::none;
            }
        }

        if (p.kind == piece_kind::line_end) {
            out.end_line(st.column);
            start_line(text, st, p.end, st.indent);
            return fault::none;
        }

        line[st.column++] = byte;
        if (byte == ' ' && (st.pos == st.resume || text[st.pos - 1] != ' '))
            set_break(st, st.pos + 1);
        if (!bytes::is_white(static_cast<unsigned char>(byte)) &&
            ++st.run > width - st.indent - 2)
            break_run(text, st, size);
        st.pos = p.end;

        if (stretches && bytes::is_plain(static_cast<unsigned char>(byte))) {
            const size_t stretch = plain_stretch(text, st, width);
            std::memcpy(line + st.column, text.data() + st.pos, stretch);
            st.column += stretch;
            st.run += static_cast<int64_t>(stretch);
            st.pos += stretch;
        }
    }
    return fault::none;
}

} // namespace

// Each line whole where it can be, else byte by byte.
scanned scan(std::string_view text, int32_t indent, const settings &set, sink &out)
{
    size_t pos = 0;
    int64_t level = indent;
    while (pos < text.size()) {
        const laid l = whole_line(text, pos, level, set, out);
        if (l == laid::line)
            continue;
        if (l == laid::rest)
            break;
        state st;
        st.pos = st.resume = pos;
        st.indent = level;
        st.resume_indent = static_cast<int32_t>(level);
        const fault f = scan_line(text, st, set, out, true);
        if (f != fault::none || st.pos == text.size())
            return {f, st.resume, st.resume_indent};
        pos = st.pos;
        level = st.indent;
    }
    return {fault::none, pos, static_cast<int32_t>(level)};
}

scanned scan_bytewise(std::string_view text, int32_t indent, const settings &set, sink &out)
{
    state st;
    st.indent = st.resume_indent = indent;
    fault f = fault::none;
    while (st.pos < text.size() && f == fault::none)
        f = scan_line(text, st, set, out, false);
    return {f, st.resume, st.resume_indent};
}

} // namespace linebreak
