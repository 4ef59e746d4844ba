#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "report/iprintf.h"
#include "report/linebreak.h"
#include "runtime/state.h"
#include "tests/report/capture.h"

namespace {

using report_test::captured;
using report_test::Printer;

struct Call {
    const char *format;
    std::string arg;   // for the format's one conversion, if any
    std::string out;   // what this call prints
};

struct Case {
    const char *what;
    std::vector<Call> calls;
    int32_t indent;    // afterwards
    size_t held;       // afterwards
};

std::string rep(size_t n, char c) { return std::string(n, c); }

std::string words16(const std::string &tail)
{
    std::string s;
    for (int i = 0; i < 16; ++i)
        s += (i ? " abcd" : "abcd");
    return s + tail;
}

// With the shortcuts and in reference mode alike.
void run_case(const Case &c)
{
    SCOPED_TRACE(c.what);
    for (const bool reference : {false, true}) {
        SCOPED_TRACE(reference ? "reference mode" : "shortcuts");
        iprintf_reset();
        iprintf_reference(reference);
        for (size_t i = 0; i < c.calls.size(); ++i) {
            const Call &call = c.calls[i];
            SCOPED_TRACE("call " + std::to_string(i + 1) + ": " + call.format);
            std::string out = captured([&] { iprintf(call.format, call.arg.c_str()); });
            EXPECT_EQ(out, call.out);
        }
        EXPECT_EQ(ipf_indent, c.indent);
        EXPECT_EQ(iprintf_held(), c.held);
    }
    iprintf_reset();
}

TEST_F(Printer, WorkedExamples)
{
    const std::string name = "C=US, O=Example Org, CN=Example Issuing CA";
    const Case cases[] = {
        {"a report's first lines",
         {{"CRL = #I\n", "", "CRL = \n"},
          {"IssuerName = ", "", ""},
          {"#I<%s>#i\n", name, "  IssuerName = <" + name + ">\n"}},
         2, 0},
        {"a long Available line",
         {{"Available = #I", "", ""},
          {"%s", "authority key identifier", ""},
          {", ", "", ""},
          {"%s", "subject key identifier", ""},
          {"(critical)", "", ""},
          {", ", "", ""},
          {"%s", "key usage", ""},
          // The next byte finds the line full and cuts it at its last blank.
          {", ", "",
           "Available = authority key identifier, subject key identifier(critical), key \n"},
          {"%s", "CRL number", ""},
          {", ", "", ""},
          {"%s", "issuing distribution point", ""},
          {", ", "", ""},
          {"%s", "delta CRL indicator", ""},
          {"#i\n", "", "  usage, CRL number, issuing distribution point, delta CRL indicator\n"}},
         0, 0},
        {"a word longer than a line",
         {{"%s\n", rep(200, 'x'), rep(79, 'x') + "\n" + rep(79, 'x') + "\n" + rep(42, 'x') + "\n"}},
         0, 0},
        {"a long word, indented",
         {{"#I#I%s\n", rep(200, 'y'),
           "    " + rep(75, 'y') + "\n    " + rep(75, 'y') + "\n    " + rep(50, 'y') + "\n"}},
         4, 0},
        {"a long word after a short one",
         {{"Name: %s\n", rep(30, 'a') + " " + rep(100, 'b'),
           "Name: " + rep(30, 'a') + " \n" + rep(79, 'b') + "\n" + rep(21, 'b') + "\n"}},
         0, 0},
        {"inner blanks", {{"a   b\n", "", "a   b\n"}}, 0, 0},
        {"blanks after a line end, one call",
         {{"one two\n   three\n", "", "one two\nthree\n"}}, 0, 0},
        {"blanks after a line end, next call",
         {{"one two\n", "", "one two\n"}, {"   three\n", "", "   three\n"}}, 0, 0},
        {"an unfinished line", {{"abc", "", ""}}, 0, 3},
        {"an unfinished line, finished",
         {{"abc", "", ""}, {" def\n", "", "abc def\n"}}, 0, 0},
        {"a line of indentation alone",
         {{"#I#I\n", "", "    \n"}, {"x\n", "", "    x\n"}}, 4, 0},
        {"an outdent held to the next text",
         {{"#I#Ia\n", "", "    a\n"}, {"#i", "", ""}, {"b\n", "", "  b\n"}}, 2, 0},
        {"a level opened in mid-line pads it", {{"ab#I#Icd\n", "", "ab  cd\n"}}, 4, 0},
        {"'#' that is no markup",
         {{"a#b #\n", "", "a#b #\n"}, {"##I x\n", "", "#  x\n"}}, 2, 0},
        {"81 bytes ending in a blank",
         {{"%s", words16("e xyz\n"), words16("e") + " \nxyz\n"}}, 0, 0},
        {"81 bytes of words",
         {{"%s", words16("ef\n"),
           words16("").substr(0, 75) + "\nabcdef\n"}},
         0, 0},
        {"a short word, a blank, a long word",
         {{"a %s\n", rep(100, 'b'), "a " + rep(79, 'b') + "\n" + rep(21, 'b') + "\n"}}, 0, 0},
        {"a blank, then a word of the width",
         {{"ab %scd\n", rep(79, 'b'), "ab \n" + rep(79, 'b') + "\ncd\n"}}, 0, 0},
        // The edges beyond the table.
        {"80 bytes fit", {{"%s\n", rep(80, 'w'), rep(80, 'w') + "\n"}}, 0, 0},
        {"markup alone is held", {{"#I#I", "", ""}}, 0, 4},
        {"markup alone, then text",
         {{"#I#I", "", ""}, {"x\n", "", "    x\n"}}, 4, 0},
        {"'#' at the end of a text", {{"ab#\n", "", "ab#\n"}}, 0, 0},
        // Markup stands within one format text: '#' held from one call and
        // 'I' of the next are two bytes.
        {"'#' and 'I' of two calls", {{"ab#", "", ""}, {"I\n", "", "ab#I\n"}}, 0, 0},
        {"'#' before a conversion", {{"#%s\n", "I", "#I\n"}}, 0, 0},
        {"a conversion's text takes no part in markup",
         {{"a%sb\n", "#", "a#b\n"}}, 0, 0},
        {"other white space takes a column, no break",
         {{"a\tb\n", "", "a\tb\n"}}, 0, 0},
    };
    for (const Case &c : cases)
        run_case(c);
}

// The conversions that the report uses, and a few more; '#' as a flag of a
// conversion is no markup.
TEST_F(Printer, FormatsConversions)
{
    std::string out = captured([] {
        iprintf("%s|%u|%d|%4d|%02x|%%|%c|%5.2s|%*d|%ld|%#xI|%-3d|\n", "t", 7u, -3, 42, 10u, 'k',
                "xyz", 3, 9, 123456789012L, 255u, 5);
    });
    EXPECT_EQ(out, "t|7|-3|  42|0a|%|k|   xy|  9|123456789012|0xffI|5  |\n");
}


// Integer conversions, those that the printer formats itself and those it
// leaves to the toolkit's formatter, print as snprintf prints them.
TEST_F(Printer, FormatsIntegersAsTheLibraryDoes)
{
    struct Narrow {
        const char *format;
        long long value;
    } narrow[] = {
        {"%02x", 0},     {"%02x", 0xab},      {"%02x", 0x1ff},   {"%4d", -42},
        {"%4d", 12345},  {"%-5d", -7},        {"%05d", -42},     {"%-05d", 42},
        {"%x", 0},       {"%X", 0xbeef},      {"%o", 8},         {"%08o", 0777},
        {"%i", -1},      {"%3u", 4000000000}, {"%+d", 5},        {"% d", 5},
        {"%.3d", 7},     {"%#x", 31},         {"%hhx", 0x1ff},   {"%hd", 70000},
        {"%'d", 1234567}, {"%010d", -2147483647 - 1},
    };
    for (const Narrow &c : narrow) {
        SCOPED_TRACE(c.format);
        const int value = static_cast<int>(c.value);
        char want[64];
        std::snprintf(want, sizeof want, c.format, value);
        EXPECT_EQ(captured([&] {
                      iprintf(c.format, value);
                      iprintf("\n");
                  }),
                  std::string(want) + "\n");
    }
    struct Wide {
        const char *format;
        long long value;
    } wide[] = {
        {"%ld", -9000000000}, {"%20lld", -9223372036854775807 - 1}, {"%-12lx", 0xdeadbeefcafe},
        {"%lu", 18000000000}, {"%zd", -3},
    };
    for (const Wide &c : wide) {
        SCOPED_TRACE(c.format);
        char want[64];
        std::snprintf(want, sizeof want, c.format, c.value);
        EXPECT_EQ(captured([&] {
                      iprintf(c.format, c.value);
                      iprintf("\n");
                  }),
                  std::string(want) + "\n");
    }
    // A width from the arguments, a negative one flushing left.
    EXPECT_EQ(captured([] { iprintf("%*d|%*x|\n", -4, 3, 3, 10u); }), "3   |  a|\n");
}
// Markup counts only in the program's own format texts: a CRL can carry
// any bytes in its names.
TEST_F(Printer, ArgumentsArePrintedAsTheyAre)
{
    std::string raise;
    for (int i = 0; i < 60; ++i)
        raise += "#I";
    std::string out = captured([&] {
        iprintf("<%s>\n", "#i#i#I");
        iprintf("%s\n", raise.c_str());
        iprintf("x\n");
    });
    EXPECT_EQ(out, "<#i#i#I>\n" + raise.substr(0, 79) + "\n" + raise.substr(79) + "\nx\n");
    EXPECT_EQ(ipf_indent, 0);

    // Thousands of "#I" in one argument neither indent nor exhaust anything.
    std::string many;
    for (int i = 0; i < 2000; ++i)
        many += "#I";
    out = captured([&] { iprintf("%s\n", many.c_str()); });
    std::string joined;
    for (size_t start = 0, end; start < out.size(); start = end + 1) {
        end = out.find('\n', start);
        EXPECT_LE(end - start, 81u);
        joined += out.substr(start, end - start);
    }
    EXPECT_EQ(joined, many);
    EXPECT_EQ(ipf_indent, 0);
}

// A long word is split where the held text and the next call's text meet,
// whether or not the held text was scanned before: the character or escape
// that the two calls split is not cut.  (A tab keeps the first text from
// waiting for the second.)
TEST_F(Printer, ACharacterThatTwoCallsSplitStaysWhole)
{
    const std::string start = "\t" + rep(78, 'x');
    const Case cases[] = {
        {"a character",
         {{"%s", start + "\xC3", ""}, {"%s\n", "\xA9" "d", start + "\n\xC3\xA9" "d\n"}},
         0, 0},
        {"an escape",
         {{"%s", start + "\\", ""}, {"%s\n", "Cd", start + "\n\\Cd\n"}},
         0, 0},
        {"both texts plain",
         {{"%s", rep(78, 'x') + "\\", ""}, {"%s\n", "Cd", rep(78, 'x') + "\n\\Cd\n"}},
         0, 0},
    };
    for (const Case &c : cases)
        run_case(c);
}

// Markup in a held text counts however the text came to be held: scanned
// (a tab), waiting, or both.
TEST_F(Printer, MarkupOfAHeldTextCounts)
{
    const Case cases[] = {
        {"scanned", {{"%s#I", "\t", ""}, {"ab", "", ""}, {"\n", "", "\t ab\n"}}, 2, 0},
        {"waiting", {{"%s#I", "x", ""}, {"ab", "", ""}, {"\n", "", "x ab\n"}}, 2, 0},
        {"then scanned", {{"#I#I", "", ""}, {"%s", "\t", ""}, {"#iab\n", "", "    \tab\n"}},
         2, 0},
    };
    for (const Case &c : cases)
        run_case(c);
}

TEST_F(Printer, NothingIsLostToALongText)
{
    std::string name;
    for (int i = 0; i < 1000; ++i)
        name += "word ";
    name += std::string(1000, 'z');
    std::string out = captured([&] { iprintf("Name = #I<%s>#i\n", name.c_str()); });

    std::string joined;
    size_t lines = 0;
    for (size_t start = 0, end; start < out.size(); start = end + 1, ++lines) {
        end = out.find('\n', start);
        std::string line = out.substr(start, end - start);
        EXPECT_LE(line.size(), 81u) << line;
        if (lines > 0) {
            EXPECT_EQ(line.substr(0, 2), "  ") << line;  // one step in
            line.erase(0, 2);
        }
        joined += line;
    }
    EXPECT_GT(lines, 60u);
    EXPECT_EQ(joined, "Name = <" + name + ">");
}

TEST_F(Printer, AFiveThousandByteArgumentIsPrintedWhole)
{
    std::string text(5000, 'q');
    std::string out = captured([&] { iprintf("%s\n", text.c_str()); });
    std::string expected;
    for (size_t i = 0; i < text.size(); i += 79)
        expected += text.substr(i, 79) + "\n";
    EXPECT_EQ(out, expected);
    EXPECT_EQ(iprintf_held(), 0u);
}

TEST_F(Printer, AHeldTextIsLaidOutWithTheSettingsOfItsLine)
{
    std::string out = captured([] {
        iprintf("abc");
        iprintf_set(0, 4, 0);
        iprintf(" def\n");
    });
    EXPECT_EQ(out, "    abc def\n");
}

TEST_F(Printer, SetChangesWhatItIsGiven)
{
    struct Setting {
        int32_t width, indent, step;
        int32_t want_width, want_indent, want_step;
    } cases[] = {
        {0, -1, 0, 80, 0, 2},       // nothing
        {80, 76, 0, 80, 76, 2},     // 4 bytes left
        {40, 10, 3, 40, 10, 3},
        {2048, -1, -5, 2048, 0, 2},
        {0, 0, 1, 80, 0, 1},
    };
    for (const Setting &c : cases) {
        iprintf_reset();
        iprintf_set(c.width, c.indent, c.step);
        EXPECT_EQ(ipf_width, c.want_width);
        EXPECT_EQ(ipf_indent, c.want_indent);
        EXPECT_EQ(ipf_step, c.want_step);
    }
}

TEST_F(Printer, SettingsShapeTheLines)
{
    std::string out = captured([] {
        iprintf_set(20, 2, 3);
        iprintf("%s\n", std::string(40, 'n').c_str());
        iprintf("#Iab cd ef gh ij kl mn\n");
    });
    // Width 20 at indentation 2: runs of 20 - 2 - 1 bytes.
    EXPECT_EQ(out, "  " + std::string(17, 'n') + "\n  " + std::string(17, 'n') + "\n  nnnnnn\n"
                   "     ab cd ef gh ij \n     kl mn\n");
    EXPECT_EQ(ipf_indent, 5);
}

using PrinterDeathTest = Printer;

TEST_F(PrinterDeathTest, RefusesWhatItCannotLayOut)
{
    EXPECT_EXIT(iprintf("#i"), testing::ExitedWithCode(1), "^error: negative indentation\\.\n$");
    EXPECT_EXIT((iprintf("#I"), iprintf("#i#ix\n")), testing::ExitedWithCode(1),
                "error: negative indentation\\.");
    std::string deep;
    for (int i = 0; i < 1025; ++i)
        deep += "#I";
    deep += "x\n";
    EXPECT_EXIT(iprintf(deep.c_str(), ""), testing::ExitedWithCode(1),
                "^error: indent space exhausted\\.\n$");
    // At the widest setting a line reaches column 2049 before it can be cut.
    EXPECT_EXIT((iprintf_set(2048, -1, 0), iprintf("%s\n", std::string(2049, 'c').c_str())),
                testing::ExitedWithCode(1), "error: indent space exhausted\\.");
}

TEST_F(PrinterDeathTest, SetRefusesBadSettings)
{
    EXPECT_EXIT(iprintf_set(2049, -1, 0), testing::ExitedWithCode(1),
                "^error: max row width 2048, non-negotiable\\.\n$");
    EXPECT_EXIT(iprintf_set(80, 77, 0), testing::ExitedWithCode(1),
                "^error: indentation too large\\.\n$");
    EXPECT_EXIT(iprintf_set(30, 27, 0), testing::ExitedWithCode(1),
                "error: indentation too large\\.");
}

// What a scan of marked text printed, line by line, and where it stopped.
struct Scanned {
    linebreak::scanned left;
    std::vector<std::string> lines;
};

Scanned scanned(const std::string &text, const linebreak::settings &set)
{
    Scanned s;
    std::string out;
    {
        sink to;
        to.redirect(sink::appending_to(out));
        s.left = linebreak::scan(text, 0, set, to);
    }
    for (size_t start = 0, end; start < out.size(); start = end + 1) {
        end = out.find('\n', start);
        EXPECT_NE(end, std::string::npos) << "every line ends";
        if (end == std::string::npos)
            break;
        s.lines.push_back(out.substr(start, end - start));
    }
    return s;
}

std::string non_blank(const std::string &s)
{
    std::string out;
    for (char c : s)
        if (c != ' ' && c != '\n')
            out += c;
    return out;
}

// The cases that have no break point where a cut is due: the breaker must
// go on through the text, lose nothing and end.
TEST(LineBreak, GoesOnWhereNoBreakPointExists)
{
    using linebreak::mark;
    const std::string in2 = {mark, 'I', mark, 'I'};
    struct Text {
        const char *what;
        std::string text;
        int32_t width;
        int32_t step;
    } cases[] = {
        {"tabs only", std::string(300, '\t') + "\n", 80, 2},
        {"tabs, then words", std::string(90, '\t') + "ab cd\n", 80, 2},
        {"an indentation past the width", in2 + "abc def ghi\n", 3, 2},
        {"an indentation of the width", in2 + "ab\tcd\n", 4, 2},
        {"a negative width", "ab cd\tef\n", -5, 2},
        {"a level opened late in a line", "ab" + in2 + in2 + in2 + "\tcd\n", 8, 2},
    };
    for (const Text &c : cases) {
        SCOPED_TRACE(c.what);
        const Scanned out = scanned(c.text, {c.width, c.step});
        ASSERT_EQ(out.left.result, linebreak::fault::none);
        std::string printed;
        for (const std::string &line : out.lines)
            printed += line;
        std::string plain;
        for (size_t i = 0; i < c.text.size(); ++i) {
            if (c.text[i] == mark)
                ++i;
            else
                plain += c.text[i];
        }
        EXPECT_EQ(non_blank(printed), non_blank(plain));
        EXPECT_EQ(out.left.resume, c.text.size());
    }
}

std::string times(size_t n, const std::string &s)
{
    std::string out;
    for (size_t i = 0; i < n; ++i)
        out += s;
    return out;
}

// No line ends inside a UTF-8 character or inside an escape of the name
// texts: a long word is cut before them.
TEST(LineBreak, CutsBeforeCharactersAndEscapes)
{
    using linebreak::mark;
    const std::string e = "\xc3\xa9";           // U+00E9, two bytes
    const std::string smile = "\xf0\x9f\x98\x80"; // U+1F600, four bytes
    const std::string rlo = "\xe2\x80\xae";      // U+202E, three bytes
    struct Text {
        const char *what;
        std::string text;
        int32_t width;
        std::vector<std::string> lines;
    } cases[] = {
        // The word's limit falls on the first byte of the 40th character.
        {"two-byte characters", times(60, e) + "\n", 80,
         {times(39, e), times(21, e)}},
        {"four-byte characters", "a" + times(30, smile) + "\n", 80,
         {"a" + times(19, smile), times(11, smile)}},
        {"a word after a blank", "ab " + times(50, rlo) + "\n", 80,
         {"ab ", times(26, rlo), times(24, rlo)}},
        // The 27th escape would be cut after its backslash.
        {"escapes", times(30, "\\1B") + "\n", 80,
         {times(26, "\\1B"), times(4, "\\1B")}},
        // The escapes of one character's bytes go together.
        {"escaped characters", times(10, "\\E2\\80\\AE") + "\n", 80,
         {times(8, "\\E2\\80\\AE"), times(2, "\\E2\\80\\AE")}},
        {"an escaped special", rep(78, 'a') + "\\,b\n", 80,
         {rep(78, 'a'), "\\,b"}},
        {"an escape after a character", times(39, e) + "\\0A\n", 80,
         {times(39, e), "\\0A"}},
        // A character wider than the room of a line still goes whole.
        {"no room", smile + smile + "\n", 4, {smile, smile}},
        // No break point at all: the cut goes before the character too.
        {"after tabs", rep(80, '\t') + e + "\n", 80, {rep(80, '\t'), e}},
        {"at an indentation", std::string{mark, 'I'} + times(50, e) + "\n", 80,
         {"  " + times(38, e), "  " + times(12, e)}},
    };
    for (const Text &c : cases) {
        SCOPED_TRACE(c.what);
        const Scanned out = scanned(c.text, {c.width, 2});
        ASSERT_EQ(out.left.result, linebreak::fault::none);
        EXPECT_EQ(out.lines, c.lines);
    }
}

TEST(LineBreak, ReportsFaultsWithoutPrintingPastThem)
{
    using linebreak::mark;
    const Scanned out = scanned({'a', '\n', mark, 'i', 'b'}, {80, 2});
    EXPECT_EQ(out.left.result, linebreak::fault::negative_indentation);
    EXPECT_EQ(out.lines, std::vector<std::string>{"a"});
}

TEST(LineBreak, ANulByteIsTextNotMarkup)
{
    using linebreak::mark;
    const Scanned out = scanned({'a', mark, mark, 'I', '\n'}, {80, 2});
    ASSERT_EQ(out.left.result, linebreak::fault::none);
    EXPECT_EQ(out.lines, std::vector<std::string>{std::string("a\0I", 3)});
    EXPECT_EQ(out.left.indent, 0);
}

} // namespace
