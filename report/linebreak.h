// The printer's line breaking: marked text in, indented lines of bounded
// width out, laid out in place in the sink they go to.  No globals, so that
// a table can drive it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "report/bytes.h"
#include "report/sink.h"

namespace linebreak {

// Marked text.  Markup, which only a format text can give, is a mark byte
// followed by 'I' (one step in) or 'i' (one step out); a NUL byte of the text
// is a mark byte doubled.  Every other byte stands for itself, so no argument
// text can pose as markup.
inline constexpr char mark = '\0';

// A column or an indentation beyond this ends the run.
inline constexpr int64_t max_column = 2048;
// A line, its end and the slack of bytes::copy_simple fit the sink's room.
static_assert(sink::line_room >= max_column + 2 + 7);

struct settings {
    int32_t width;
    int32_t step;
};

// The pieces that marked text is made of.
enum class piece_kind : unsigned char {
    in,        // markup: one step in
    out,       // markup: one step out
    nul,       // a NUL byte of the text, one column
    line_end,
    simple,    // bytes that take one column each and are no white space but the blank
    other,     // one byte of any other kind
};
struct piece {
    piece_kind kind;
    size_t end;  // the position after it
};

// The piece that starts at pos, before the end of text: the one reading of
// marked text that every layout follows.  Each text byte is a piece of its
// own; a layout may take the simple bytes that follow a simple one with it.
inline piece piece_at(std::string_view text, size_t pos)
{
    const auto c = static_cast<unsigned char>(text[pos]);
    if (bytes::is_simple(c))
        return {piece_kind::simple, pos + 1};
    if (c == '\n')
        return {piece_kind::line_end, pos + 1};
    if (c != static_cast<unsigned char>(mark))
        return {piece_kind::other, pos + 1};
    if (pos + 1 == text.size())
        return {piece_kind::nul, pos + 1};
    const char kind = text[pos + 1];
    return {kind == 'I' ? piece_kind::in : kind == 'i' ? piece_kind::out : piece_kind::nul,
            pos + 2};
}

// Where the scan of one text stands.  Default-constructed, it stands at the
// start of the text and of a line, with indentation 0.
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

enum class fault { none, negative_indentation, space_exhausted };

// Scans text from st.pos, which stands at the start of a line, to its end
// and hands every line it completes to out.  On return, text from
// st.resume on is unprinted.  A fault stops the scan where it arose.
fault scan(std::string_view text, state &st, const settings &set, sink &out);

// The same, byte by byte as the rules put it, with no shortcut: the
// reference that scan is held to.
fault scan_bytewise(std::string_view text, state &st, const settings &set, sink &out);

} // namespace linebreak
