/*
 * Checks how command-line patterns become the include and exclude lists of a certspec, and how
 * search_certs then changes the includes. The helpers build on each other: gathered makes the
 * record, texts_of copies its lists out, gather joins the two, and prepared returns the one
 * include made from a single argument. Expected values are compared as copied strings, so they do
 * not depend on the life of the record.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "patterns/patterns.h"

namespace {

struct Spec {
    std::vector<std::string> includes, excludes;
};

// The arguments as main has them: texts of the caller, here gone once the
// record is made, since it keeps copies.
owned_certspec gathered(std::vector<std::string> args)
{
    std::vector<char *> argv;
    for (auto &a : args)
        argv.push_back(a.data());
    return gather_certspec(argv.data(), static_cast<int>(argv.size()));
}

// Reads by the counts alone, so an array that is null with a count of 0 is not touched. The record
// itself must not be null.
Spec texts_of(const certspec *spec)
{
    Spec out;
    for (int i = 0; i < spec->num_includes; i++)
        out.includes.emplace_back(spec->includes[i]);
    for (int i = 0; i < spec->num_excludes; i++)
        out.excludes.emplace_back(spec->excludes[i]);
    return out;
}

// A missing record comes back as two empty lists, just like a record without patterns;
// NoArgumentsNoRecord tells the two apart. On the way it checks that an empty list has a null
// array.
Spec gather(std::vector<std::string> args)
{
    owned_certspec owned = gathered(std::move(args));
    const certspec *spec = owned.get();
    if (!spec)
        return {};
    if (spec->num_includes == 0) {
        EXPECT_EQ(spec->includes, nullptr);
    }
    if (spec->num_excludes == 0) {
        EXPECT_EQ(spec->excludes, nullptr);
    }
    return texts_of(spec);
}

// The text must not begin with "!", or it would land in the excludes and at(0) would throw.
std::string prepared(const std::string &text)
{
    Spec s = gather({text});
    return s.includes.at(0);
}

TEST(PreparePattern, RewritesByTheFirstRuleThatApplies)
{
    struct Case {
        const char *in, *out;
    } cases[] = {
        {"CN=x", "CN=x"},
        {"12=3", "12=3"},                  // "=" wins over the slot rule
        {"a@b=c", "a@b=c"},
        {"0", "SLOT=0"},
        {"12", "SLOT=12"},
        {"007", "SLOT=007"},
        {"4294967296", "SLOT=4294967296"},  // past int and unsigned
        {"99999999999999999999", "SLOT=99999999999999999999"},
        {"00", "IP=00"},                   // atoi 0, inet_addr accepts it
        {"0x1f", "IP=0x1f"},
        {"192.0.2.1", "IP=192.0.2.1"},
        {"10.1", "IP=10.1"},
        {"255.255.255.255", "255.255.255.255"},
        {"1.2.3.4.5", "1.2.3.4.5"},
        {"2001:db8::1", "IP=2001:db8::1"}, // digits only make a slot
        {"12abc", "12abc"},
        {"12:34:56", "IP=12:34:56"},
        {"fe80::1", "IP=fe80::1"},
        {"::1", "IP=::1"},
        {"a:b", "a:b"},                    // one colon only
        {"root@example.org", "EMAIL=root@example.org"},
        {"Example CA", "Example CA"},
        {"", ""},
        {"-5", "-5"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(prepared(c.in), c.out) << "input: " << c.in;
}

// Only a leading "!" excludes, so "a!b" is an include. The mark is removed before the rewriting:
// "!x@y" becomes EMAIL=x@y, and a lone "!" leaves an empty exclude.
TEST(GatherCertspec, SplitsIncludesAndExcludesInArgumentOrder)
{
    EXPECT_TRUE(gather({}).includes.empty());
    Spec s = gather({"3", "!4", "a!b", "!", "!x@y", "CN=z"});
    EXPECT_EQ(s.includes, (std::vector<std::string>{"SLOT=3", "a!b", "CN=z"}));
    EXPECT_EQ(s.excludes, (std::vector<std::string>{"SLOT=4", "", "EMAIL=x@y"}));

    Spec only_excludes = gather({"!1", "!2"});
    EXPECT_TRUE(only_excludes.includes.empty());
    EXPECT_EQ(only_excludes.excludes.size(), 2u);
}

TEST(GatherCertspec, GrowsWithoutLimit)
{
    std::vector<std::string> args;
    for (int i = 0; i < 5000; i++)
        args.push_back(std::to_string(i));
    Spec s = gather(args);
    ASSERT_EQ(s.includes.size(), 5000u);
    EXPECT_EQ(s.includes[4999], "SLOT=4999");
}

TEST(GatherCertspec, NoArgumentsNoRecord)
{
    EXPECT_EQ(gathered({}).get(), nullptr);
    EXPECT_NE(gathered({"!1"}).get(), nullptr);
}

// Slot patterns go whether they were rewritten from a number or typed as such, in either case of
// letters: "3" and "slot=4" both vanish, while the exclude from "!5" stays.
TEST(SearchCerts, DropsSlotPatternsFromIncludesOnly)
{
    struct Case {
        std::vector<std::string> args;
        Spec after;
    } cases[] = {
        {{"3", "CN=a", "slot=4", "!5"}, {{"CN=a"}, {"SLOT=5"}}},
        {{"CN=a", "1", "x@y", "2"}, {{"CN=a", "EMAIL=x@y"}, {}}},
        // Only slots: the list must not become empty, which selects
        // everything, but hold the empty pattern.
        {{"3", "!4"}, {{""}, {"SLOT=4"}}},
        {{"1", "2", "SLOT=3"}, {{""}, {}}},
        // Excludes only: the include list stays empty.
        {{"!4"}, {{}, {"SLOT=4"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        owned_certspec owned = gathered(c.args);
        certspec *spec = owned.get();
        ASSERT_NE(spec, nullptr);
        // Changes the record in place, so the lists are read again from the same object.
        search_certs(spec);
        Spec after = texts_of(spec);
        EXPECT_EQ(after.includes, c.after.includes);
        EXPECT_EQ(after.excludes, c.after.excludes);
    }
}

} // namespace
