// The printer's shortcuts for a whole line against its byte-by-byte
// scan: a line of a label and a value, and a one-line format text, after
// whatever text is held, under the settings of each case.
#include <gtest/gtest.h>

#include <string>

#include "report/iprintf.h"
#include "tests/report/capture.h"

namespace {

using report_test::captured;
using report_test::Printer;

struct Settings {
    int32_t width;
    int32_t indent;
    int32_t step;
};

// What a run printed and left.
struct Outcome {
    std::string out;
    int32_t indent;
    size_t held;
};

template <typename F> Outcome run(const Settings &s, const char *before, bool reference, F &&f)
{
    iprintf_reset();
    iprintf_reference(reference);
    iprintf_set(s.width, s.indent, s.step);
    // A lowering text needs a level to lower.
    if (before[0] == '#' && before[1] == 'i')
        iprintf("#I");
    Outcome o;
    o.out = captured([&] {
        if (before[0] != '\0')
            iprintf(before, "");
        f();
        // Whatever the line left held comes out with the next one.
        iprintf("|\n");
    });
    o.indent = ipf_indent;
    o.held = iprintf_held();
    iprintf_reset();
    return o;
}

void expect_same(const Outcome &fast, const Outcome &reference)
{
    EXPECT_EQ(fast.out, reference.out);
    EXPECT_EQ(fast.indent, reference.indent);
    EXPECT_EQ(fast.held, reference.held);
}

const Settings settings[] = {{80, 0, 2}, {80, 6, 2}, {20, 8, 3}, {12, 4, 1}, {4, 0, 8}};
// Held before the line: nothing, plain text, markup, and a raised level
// that the line's own markup lowers.
const char *const held_texts[] = {"", "held ", "#i", "#I", "#I\n"};

TEST_F(Printer, ALabelAndValueLineIsTheLineOfItsFormat)
{
    struct Line {
        std::string label;
        std::string value;
    };
    const Line lines[] = {
        {"SerialNumber = ", "1cd305c1207d193e6a747fcb45bb3f35"},
        {"RevocationDate = ", "2024-12-31T23:00:00Z"},
        {"", ""},
        {"#I = ", "#i"},  // markup-like text is text
        {"Name = ", "caf\xc3\xa9 \t tab"},
        {"Bell = ", "\a\x7f\x1b[0m"},
        {"Ends = ", "white \n\v"},
        {"Long = ", std::string(100, 'x') + " " + std::string(30, 'y')},
        // Exactly the width at the third settings' indentation, and one more.
        {"Twelve=", "12345"},
        {"Thirteen=", "1234"},
        {"", " a blank first"},
        {"", "value alone"},
    };
    for (const Settings &s : settings)
        for (const char *before : held_texts)
            for (const Line &line : lines) {
                SCOPED_TRACE(std::to_string(s.width) + "/" + std::to_string(s.indent) + "/" +
                             std::to_string(s.step) + " after \"" + before + "\": " +
                             line.label + line.value);
                const auto by_line = [&] { iprint_line(line.label, line.value); };
                const auto by_format = [&] {
                    iprintf("%s%s\n", line.label.c_str(), line.value.c_str());
                };
                const Outcome reference = run(s, before, true, by_format);
                expect_same(run(s, before, false, by_line), reference);
                expect_same(run(s, before, true, by_line), reference);
                expect_same(run(s, before, false, by_format), reference);
            }
}

TEST_F(Printer, AOneLineFormatIsLaidOutAsByteByByte)
{
    struct Call {
        const char *format;
        const char *first;
        const char *second;
        bool numeric;  // the one argument is number
        int number;
    };
    // The markup between empty arguments places the line where the level
    // stands at its first byte.
    const Call calls[] = {
        {"%s#i%s\n", "", "after", false, 0},
        {"%s#I%s\n", "", "after", false, 0},
        {"%s#i#I%s#i\n", "a", "b", false, 0},
        {"#i%% Entry %d\n", "", "", true, -42},
        {"%% Entry %u\n", "", "", true, 7},
        {"Available = #I%s#i\n", "CRL reason code, invalidity date", "", false, 0},
        {"%s%s\n", "", "", false, 0},
        {"# not markup %s#x\n", "#I", "", false, 0},
        {"%s\n", "word word word word word word word word word word word", "", false, 0},
        {"%s%s\n", "bell \a", "", false, 0},
        {"%4d\n", "", "", true, 7},
        {"text\nmore\n", "", "", false, 0},
        {"no line end %s", "", "", false, 0},
    };
    for (const Settings &s : settings)
        for (const char *before : held_texts)
            for (const Call &call : calls) {
                SCOPED_TRACE(std::to_string(s.width) + "/" + std::to_string(s.indent) + "/" +
                             std::to_string(s.step) + " after \"" + before + "\": " +
                             call.format);
                // Raised first by a line of its own, so that a lowered level
                // stays in range and nothing is held.
                const auto print = [&] {
                    iprintf("#I#I\n");
                    if (call.numeric)
                        iprintf(call.format, call.number);
                    else
                        iprintf(call.format, call.first, call.second);
                };
                expect_same(run(s, before, false, print), run(s, before, true, print));
            }
}

} // namespace
