// The stable codes that JSON answers carry beside their texts, against the
// manual that lists them for scripts.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "ops/refresh_failure.h"
#include "ops/unknown_reason.h"

namespace {

// The Codes subsection of the manual's JSON section.
std::string codes_section()
{
    std::ifstream in(REVSTORE_SOURCE_DIR "/revstore.1");
    const std::string manual{std::istreambuf_iterator<char>(in), {}};
    const size_t start = manual.find("\n.SS Codes\n");
    const size_t end = manual.find("\n.S", start + 1);
    return start == std::string::npos ? std::string() : manual.substr(start, end - start);
}

// Each code is a lower-case identifier, unique among the codes of its
// field, and has its entry in the manual; the manual has none besides.
TEST(Codes, EachIsAnIdentifierOnceAndInTheManual)
{
    std::vector<std::string> why, reason;
    for (const unknown_reason &r : unknown_reasons)
        why.push_back(r.code);
    why.push_back(no_certificate_reason.code);
    // The refresh's reason comes from the fetch or from what the run made
    // of the answer: one field, so one set of codes.
    for (const fetch_failure *f : fetch_failures::all)
        reason.push_back(f->code);
    for (const fetch_failure *f : refresh_failures::all)
        reason.push_back(f->code);
    const std::vector<std::string> listing = {"entry-unreadable"};

    const std::string section = codes_section();
    ASSERT_FALSE(section.empty()) << "no .SS Codes in revstore.1";
    const std::regex identifier("[a-z][a-z0-9]*(-[a-z0-9]+)*");
    size_t count = 0;
    const std::vector<std::string> *fields[] = {&why, &reason, &listing};
    for (const std::vector<std::string> *field : fields) {
        std::set<std::string> seen;
        for (const std::string &code : *field) {
            SCOPED_TRACE(code);
            EXPECT_TRUE(std::regex_match(code, identifier));
            EXPECT_TRUE(seen.insert(code).second) << "twice";
            std::string roff = ".TP\n.B ";
            for (char c : code)
                roff += c == '-' ? std::string("\\-") : std::string(1, c);
            EXPECT_NE(section.find(roff + "\n"), std::string::npos) << "not in the manual";
            count++;
        }
    }
    size_t entries = 0;
    for (size_t at = 0; (at = section.find(".TP\n.B ", at)) != std::string::npos; at++)
        entries++;
    EXPECT_EQ(entries, count) << "the manual lists codes that no table has";
}

} // namespace
