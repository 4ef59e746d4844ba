#include "report/linebreak.h"

#include <cctype>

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

void set_break(state &st, size_t end)
{
    st.has_break = true;
    st.break_end = end;
    st.break_column = st.line.size();
    st.break_indent = static_cast<int32_t>(st.indent);
    st.run = 0;
}

} // namespace

fault scan(std::string_view text, state &st, const settings &set, sink emit,
           void *context)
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
                emit(context, st.line.data(), st.break_column);
                start_line(text, st, st.break_end, st.break_indent);
                continue;
            }
            // No break point: only runs of white space that is not a blank,
            // an indentation past the width or a negative width get here.
            // Cut before this byte if the line holds text; else place the
            // byte, which gives the line a break point or text.
            if (st.placed) {
                emit(context, st.line.data(), unpadded);
                start_line(text, st, st.pos, st.indent);
                continue;
            }
        }

        if (byte == '\n') {
            emit(context, st.line.data(), st.line.size());
            start_line(text, st, st.pos + 1, st.indent);
            continue;
        }

        st.line += byte;
        st.placed = true;
        if (byte == ' ' && (st.pos == st.resume || text[st.pos - 1] != ' '))
            set_break(st, st.pos + 1);
        if (!std::isspace(static_cast<unsigned char>(byte)) &&
            ++st.run > width - st.indent - 2)
            set_break(st, st.pos + size);
        st.pos += size;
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
