// An iprintf call's format text and arguments made into marked text (see
// linebreak.h), with what the printer needs to know to put off scanning it.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>

namespace report_format {

// What formatting added: whether it is simple bytes only (see bytes.h),
// besides markup, and the levels its markup goes through, counted in steps
// from where it began.
struct added_text {
    bool plain = true;
    bool line_end = false;  // plain but for a line end that ends it
    bool marked = false;    // markup came
    int64_t level = 0;
    int64_t lowest = 0;
    int64_t highest = 0;
};

// Appends the formatted text to out, the format text's markup marked.
// Markup inside a conversion ("%#x") or split by one ("#%sI") is none, and
// bytes that arguments give are text, markup-like or not.  Each conversion
// is read from the arguments in turn; one that the report cannot use ends
// the run through xtk_fatal.
added_text append_marked(std::string &out, const char *format, va_list *ap);

} // namespace report_format
