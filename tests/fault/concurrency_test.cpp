// Adds, removes and listings running at once on one store: every add takes
// a slot of its own, the removes take exactly their slots (never one that
// an add filled again), and a listing only ever sees complete CRLs.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/fault/preload.h"
#include "tests/support/material.h"
#include "tests/support/regex.h"
#include "tests/support/run.h"

namespace {

ts::Bytes crl_numbered(int number)
{
    ts::CrlSpec spec;
    spec.crl_number_hex = std::to_string(number);
    return ts::make_crl_der(spec);
}

struct Command {
    std::vector<std::string> args;
    ts::Bytes input;
    ts::Result result;
};

TEST(Concurrency, AddsRemovesAndListingsAtOnce)
{
    fault_test::HangGuard guard(std::chrono::minutes(3));
    constexpr int present = 12, adds = 32, removes = 8, listings = 8;
    ts::TempStore store;
    std::map<std::string, ts::Bytes> kept;  // the slots no remove names
    for (int i = 0; i < present; i++) {
        ts::Bytes crl = crl_numbered(1000 + i);
        store.put_crl(std::to_string(i), crl);
        if (i >= removes)
            kept[std::to_string(i)] = crl;
    }
    std::vector<Command> commands;
    std::set<ts::Bytes> added;
    for (int i = 0; i < adds; i++) {
        ts::Bytes crl = crl_numbered(i + 1);
        added.insert(crl);
        commands.push_back({{"-a"}, crl, {}});
    }
    for (int i = 0; i < removes; i++)
        commands.push_back({{"-r", std::to_string(i)}, "", {}});
    for (int i = 0; i < listings; i++)
        commands.push_back({{"-v", "-l"}, "", {}});
    // Interleaved, so that the kinds start mixed rather than in blocks.
    std::vector<Command *> order;
    for (Command &c : commands)
        order.push_back(&c);
    std::rotate(order.begin(), order.begin() + adds / 2, order.end());

    std::vector<std::thread> threads;
    for (Command *c : order)
        threads.emplace_back([&store, c] { c->result = ts::run(store, c->args, c->input); });
    for (std::thread &t : threads)
        t.join();

    const std::regex listing_line("^([0-9]+) *\\) CRL: ");
    for (const Command &c : commands) {
        SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
        EXPECT_EQ(c.result.status, 0) << c.result.err;
        EXPECT_EQ(c.result.err, "");
        if (c.args[0] != "-v")
            continue;
        // Every listed CRL was read whole and reported to its end.
        EXPECT_EQ(c.result.out.find("[error]"), std::string::npos) << c.result.out;
        std::set<std::string> listed;
        std::istringstream lines(c.result.out);
        std::smatch m;
        for (std::string line; std::getline(lines, line);)
            if (std::regex_search(line, m, listing_line)) {
                EXPECT_TRUE(listed.insert(m[1]).second) << "listed twice: " << m[1];
            }
        for (const auto &[slot, crl] : kept)
            EXPECT_TRUE(listed.count(slot)) << "slot " << slot << " not listed";
    }

    // The adds' CRLs, each under a slot of its own, and the untouched slots;
    // nothing else, no scratch file either.
    std::vector<std::string> slots = store.slots();
    EXPECT_EQ(slots.size(), static_cast<size_t>(adds + present - removes));
    std::multiset<ts::Bytes> stored_adds;
    for (const std::string &slot : slots) {
        ASSERT_TRUE(std::regex_match(slot, std::regex("0|[1-9][0-9]*"))) << slot;
        ts::Bytes bytes = store.read_crl(slot);
        auto k = kept.find(slot);
        if (k != kept.end()) {
            EXPECT_EQ(bytes, k->second) << "slot " << slot;
        } else {
            stored_adds.insert(bytes);
        }
    }
    EXPECT_EQ(stored_adds, std::multiset<ts::Bytes>(added.begin(), added.end()));
}

// Two cron jobs of "revstore -a -i new.crl && revstore -r SUPERSEDED=yes"
// at once, and then some: while two removes delete the superseded CRLs of
// one issuer, twenty adds of other issuers' CRLs fill the slots that they
// free.  No remove may delete what an add stored after the remove chose.
TEST(Concurrency, RemovingSupersededCrlsKeepsEveryCrlAddedMeanwhile)
{
    fault_test::HangGuard guard(std::chrono::minutes(5));
    constexpr int superseded = 300, adds = 20, rounds = 10;
    std::vector<ts::Bytes> one_issuer;
    for (int i = 0; i <= superseded; i++)
        one_issuer.push_back(crl_numbered(i + 1));
    std::vector<ts::Bytes> others;
    for (int i = 0; i < adds; i++) {
        ts::CrlSpec spec;
        spec.issuer = {{"O", "Other Org"}, {"CN", "Other CA " + std::to_string(i)}};
        others.push_back(ts::make_crl_der(spec));
    }

    for (int round = 0; round < rounds; round++) {
        SCOPED_TRACE("round " + std::to_string(round));
        ts::TempStore store;
        for (int i = 0; i <= superseded; i++)
            store.put_crl(std::to_string(i), one_issuer[static_cast<size_t>(i)]);
        std::vector<Command> commands;
        for (int i = 0; i < adds; i++) {
            commands.push_back({{"-a"}, others[static_cast<size_t>(i)], {}});
            if (i == adds / 3 || i == 2 * adds / 3)
                commands.push_back({{"-r", "SUPERSEDED=yes"}, "", {}});
        }
        std::vector<std::thread> threads;
        for (Command &c : commands)
            threads.emplace_back([&store, &c] { c.result = ts::run(store, c.args, c.input); });
        for (std::thread &t : threads)
            t.join();

        // The removes take turns.  One that chose CRLs the other deleted
        // meanwhile counts them as removed; one that read the store only
        // after the other's end finds none.
        int found = 0;
        for (const Command &c : commands) {
            if (c.args[0] == "-r") {
                if (c.result.status == 0) {
                    EXPECT_EQ(c.result.err, "");
                    found++;
                } else {
                    EXPECT_EQ(c.result.status, 1);
                    EXPECT_EQ(c.result.err, "revstore: no CRL found\n");
                }
                continue;
            }
            EXPECT_EQ(c.result.status, 0) << c.result.err;
            EXPECT_EQ(c.result.err, "");
        }
        EXPECT_GE(found, 1);

        std::multiset<ts::Bytes> stored;
        for (const std::string &slot : store.slots())
            stored.insert(store.read_crl(slot));
        std::multiset<ts::Bytes> expected(others.begin(), others.end());
        expected.insert(one_issuer.back());
        EXPECT_EQ(stored.size(), expected.size());
        for (const ts::Bytes &crl : others)
            EXPECT_EQ(stored.count(crl), 1u) << "an added CRL was lost";
        EXPECT_EQ(stored, expected);
    }
}

} // namespace
