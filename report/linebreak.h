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
// A line fits the sink's room, with its end or with the byte that shows it
// too long and the slack of bytes::copy_simple after it.
static_assert(sink::line_room >= max_column + 1 + 15);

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

enum class fault { none, negative_indentation, space_exhausted };

// What a scan left: the text from resume on is unprinted, and indent is the
// indentation in force at its first byte.  With a fault, the scan stopped
// where it arose.
struct scanned {
    fault result;
    size_t resume;
    int32_t indent;
};

// Scans text, which starts a line at indentation indent, to its end and
// hands every line it completes to out.
scanned scan(std::string_view text, int32_t indent, const settings &set, sink &out);

// The same, byte by byte as the rules put it, with no shortcut: the
// reference that scan is held to.
scanned scan_bytewise(std::string_view text, int32_t indent, const settings &set, sink &out);

} // namespace linebreak
