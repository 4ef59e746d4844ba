// The printer's line breaking: marked text in, indented lines of bounded
// width out.  No I/O and no globals, so that a table can drive it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace linebreak {

// Marked text.  Markup, which only a format text can give, is a mark byte
// followed by 'I' (one step in) or 'i' (one step out); a NUL byte of the text
// is a mark byte doubled.  Every other byte stands for itself, so no argument
// text can pose as markup.
inline constexpr char mark = '\0';

// A column or an indentation beyond this ends the run.
inline constexpr int64_t max_column = 2048;

struct settings {
    int32_t width;
    int32_t step;
};

// Where the scan of one text stands.  Default-constructed, it stands at the
// start of the text and of a line, with indentation 0.
struct state {
    size_t pos = 0;             // next byte to scan
    size_t resume = 0;          // first byte not printed yet
    int64_t indent = 0;         // indentation in force at pos
    int32_t resume_indent = 0;  // indentation in force at resume
    std::string line;           // bytes placed on the line, indentation included
    int64_t run = 0;            // non-blank bytes since the last break point
    bool placed = false;        // a byte of text stands on the line
    bool has_break = false;
    size_t break_end = 0;       // position after the break byte
    size_t break_column = 0;    // line bytes that a cut there prints
    int32_t break_indent = 0;   // indentation in force at the break byte
};

enum class fault { none, negative_indentation, space_exhausted };

// Receives output bytes in order.  Each finished line comes in one call,
// its line end included; other writers may hand over any stretch of bytes.
using sink = void (*)(void *context, const char *bytes, size_t length);

// Scans text from st.pos to its end and hands every line it completes to
// emit.  On return, text from st.resume on is unprinted and st.line holds its
// start, laid out.  A fault stops the scan where it arose.
fault scan(std::string_view text, state &st, const settings &set, sink emit,
           void *context);

// The same, byte by byte as the rules put it, with no shortcut: the
// reference that scan is held to.
fault scan_bytewise(std::string_view text, state &st, const settings &set,
                    sink emit, void *context);

// Drops the printed text before st.resume and moves st to match.
void drop_printed(std::string &text, state &st);

} // namespace linebreak
