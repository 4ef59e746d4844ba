/*
 * Checks how command-line patterns become a certspec and what the certificate search then does to
 * it. The arguments go through gather_certspec, which rewrites each and sorts it into includes or
 * excludes; the tests read the result as string copies or straight from the record. search_certs
 * edits a gathered record in place, so its tests look at the same record afterwards.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "front/patterns.h"

namespace {

struct Spec {
    std::vector<std::string> includes, excludes;
};

// The program never releases a certspec; kept here, the records stay
// reachable for the leak checker of sanitized builds, which runs after the
// static destructors.
certspec *kept(certspec *spec)
{
    // The vector is itself never deleted: a plain static would be destroyed at exit, and the last
    // pointers to the records would go with it.
    static auto *specs = new std::vector<certspec *>;
    specs->push_back(spec);
    return spec;
}

Spec gather(std::vector<std::string> args)
{
    // The record points into the arguments, so they must outlive it.
    static std::vector<std::vector<std::string>> keep;
    // When keep grows, its inner vectors are moved but their strings stay where they are, so
    // pointers taken in earlier calls hold, even into short texts stored inside the string object.
    keep.push_back(std::move(args));
    auto &owned = keep.back();
    std::vector<char *> argv;
    for (auto &a : owned)
        argv.push_back(a.data());
    certspec *spec = kept(gather_certspec(argv.data(), static_cast<int>(argv.size())));
    Spec out;
    // A null record reads as two empty lists, so gather({}) may yield either a null or an empty
    // record.
    if (!spec)
        return out;
    for (int i = 0; i < spec->num_includes; i++)
        out.includes.emplace_back(spec->includes[i]);
    for (int i = 0; i < spec->num_excludes; i++)
        out.excludes.emplace_back(spec->excludes[i]);
    // With no includes the array pointer must be null as well as the count zero.
    if (spec->num_includes == 0) {
        EXPECT_EQ(spec->includes, nullptr);
    }
    return out;
}

std::string prepared(const std::string &text)
{
    // at(0) throws if the text did not become an include, so inputs here must not begin with "!".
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

TEST(GatherCertspec, SplitsIncludesAndExcludesInArgumentOrder)
{
    EXPECT_TRUE(gather({}).includes.empty());
    // Only a leading "!" excludes, and it is removed before the rewriting: "!4" gives SLOT=4,
    // "a!b" stays an include, and a lone "!" leaves an empty exclude.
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

TEST(SearchCerts, DropsSlotPatternsFromIncludesOnly)
{
    // "slot=4" already has a "=", so gathering leaves it in lower case; that it is dropped too
    // shows that the key is matched in any case.
    std::vector<std::string> args = {"3", "CN=a", "slot=4", "!5"};
    std::vector<char *> argv;
    for (auto &a : args)
        argv.push_back(a.data());
    certspec *spec = kept(gather_certspec(argv.data(), 4));
    search_certs(spec);
    ASSERT_EQ(spec->num_includes, 1);
    EXPECT_STREQ(spec->includes[0], "CN=a");
    ASSERT_EQ(spec->num_excludes, 1);
    EXPECT_STREQ(spec->excludes[0], "SLOT=5");

    // Only slots: the list must not become empty, which selects everything.
    std::vector<std::string> slots = {"3", "!4"};
    std::vector<char *> sargv = {slots[0].data(), slots[1].data()};
    certspec *slot_spec = kept(gather_certspec(sargv.data(), 2));
    search_certs(slot_spec);
    ASSERT_EQ(slot_spec->num_includes, 1);
    EXPECT_STREQ(slot_spec->includes[0], "");
    EXPECT_EQ(slot_spec->num_excludes, 1);

    // Excludes only: the include list stays empty.
    std::vector<std::string> ex = {"!4"};
    std::vector<char *> eargv = {ex[0].data()};
    certspec *ex_spec = kept(gather_certspec(eargv.data(), 1));
    // The empty pattern stands in only for includes that were dropped; with none to begin with,
    // the count stays 0.
    search_certs(ex_spec);
    EXPECT_EQ(ex_spec->num_includes, 0);
}

} // namespace
