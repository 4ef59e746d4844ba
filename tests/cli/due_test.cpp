// DUE=: the CRLs to fetch before they expire, around the boundary, with
// times set from now.
#include <gtest/gtest.h>

#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/material.h"
#include "tests/support/run.h"

namespace {

// Next updates 36 hours ahead less or more ten minutes, one past, none.
struct Stored {
    const char *slot;
    const char *cn;
    std::optional<std::time_t> next;  // from now; none without next update
};

std::string line(const Stored &s)
{
    return std::string(s.slot) + " ) CRL: CN=" + s.cn + "\n";
}

TEST(Due, AroundTheBoundary)
{
    const std::time_t hour = 3600;
    const std::vector<Stored> stored = {
        {"0", "Soon", 36 * hour - 600},
        {"1", "Later", 36 * hour + 600},
        {"2", "Expired", -hour},
        {"3", "Timeless", std::nullopt},
    };
    ts::TempStore store;
    const std::time_t now = std::time(nullptr);
    for (const Stored &s : stored) {
        ts::CrlSpec spec;
        spec.issuer = {{"CN", s.cn}};
        spec.this_update = now - 2 * hour;
        if (s.next)
            spec.next_update = now + *s.next;
        else
            spec.no_next_update = true;
        store.put_crl(s.slot, ts::make_crl_der(spec));
    }
    // A leaf of the CA with the soon CRL, found when no CRL is selected.
    ts::CertSpec leaf;
    leaf.subject = {{"CN", "Leaf"}};
    leaf.issuer = ts::Name{{"CN", "Soon"}};
    leaf.ca = false;
    store.put_cert("leaf.pem", ts::make_cert_der(leaf));

    struct Case {
        std::vector<std::string> patterns;
        std::vector<int> listed;
    } cases[] = {
        {{"DUE=36h"}, {0, 2}},
        {{"DUE=2160m"}, {0, 2}},
        {{"DUE=129600s"}, {0, 2}},
        {{"DUE=35h"}, {2}},
        {{"DUE=37h"}, {0, 1, 2}},
        {{"DUE=1d"}, {2}},
        {{"due=2D"}, {0, 1, 2}},
        {{"DUE=0s"}, {2}},
        {{"DUE=36500d"}, {0, 1, 2}},
        {{"!DUE=36h"}, {1, 3}},
        // Through the certificate: its CRL is due within 36 hours.
        {{"SUBJECT=Leaf", "!DUE=36h"}, {}},
        {{"SUBJECT=Leaf", "!DUE=35h"}, {0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.patterns.back());
        std::vector<std::string> args = {"-l"};
        args.insert(args.end(), c.patterns.begin(), c.patterns.end());
        ts::Result r = ts::run(store, args);
        std::string out;
        for (int i : c.listed)
            out += line(stored[static_cast<size_t>(i)]);
        EXPECT_EQ(r.out, out);
        EXPECT_EQ(r.status, c.listed.empty() ? 1 : 0);
        EXPECT_EQ(r.err, "");
    }
}

TEST(Due, MalformedValuesAreReportedAndMatchNothing)
{
    ts::TempStore store;
    ts::CrlSpec spec;
    spec.next_update = std::time(nullptr) - 60;
    store.put_crl("0", ts::make_crl_der(spec));
    for (const char *pattern :
         {"DUE=", "DUE=36", "DUE=h", "DUE=36w", "DUE=-1d", "DUE=1.5d", "DUE= 1d", "DUE=1d2h"}) {
        SCOPED_TRACE(pattern);
        ts::Result r = ts::run(store, {"-l", pattern});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, std::string("certlib: unknown pattern: ") + pattern + "\n");
        // Nor does it protect anything from removal.
        r = ts::run(store, {"-r", "EXPIRED=yes", std::string("!") + pattern});
        EXPECT_EQ(r.status, 0);
        store.put_crl("0", ts::make_crl_der(spec));
    }
}

} // namespace
