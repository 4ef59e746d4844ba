// A seeded random differential against OpenSSL's verifier: each leaf of a
// random small PKI (tests/cli/population.h) is answered by
// `revstore --status -i` over a store of the PKI's files and by
// `openssl verify -crl_check_all -extended_crl -use_deltas` over the same
// files, OpenSSL's answer read from its first error: none is good,
// "certificate revoked" of the path itself revoked, any other unknown.
// Where they differ for a reason that RFC 5280 settles against OpenSSL
// (departure(), tests/cli/departures.h, each with its section) the leaf
// is not compared.  A mismatch prints the seed and the population, to
// replay.
//
// Over seeds 1 to 1000 (3035 leaves) the departures left out, with how
// many leaves each: a revoked CA above OpenSSL's first failure 385 (6.1.3
// (a)(3)); the trust anchor's revocation 89 (6.1); a final revocation in
// an expired CRL 61 (3.3, 5.3.1); a certificate of the path revoked where
// OpenSSL fails at another 28 (6.1.3 (a)(3)); the trust anchor on a CRL
// signer's path 27 (6.1, 6.3.3 (f)); a CA of the path revoked, OpenSSL
// failing first 12 (6.1.3 (a)(3)); a delta with a critical extension
// beside its current complete CRL 9 (5.2, 6.3.3 (a)(2)); an unusable CRL
// beside a usable one that lists the certificate 8 (5.2, 5.3, 6.3.3 (a));
// reason partitions that together miss reasons 8 (6.3.3, last paragraph);
// a critical entry extension read past 5 (5.3); an indirect CRL's listing
// missed 4 (5.3.3, 6.3.3 (b)(1)); a CRL signer's path within a CRL
// signer's path 4 (6.3.3 (f)); an indirect CRL beside a CRL whose signer's
// path fails 3 (6.3.3 (b)(1), (f)); a CRL signer without cRLSign that
// OpenSSL names and passes 3 (4.2.1.3); a hold in an expired delta 1
// (5.3.1, 6.3.3 (a)(2)); a CRL whose signer is revoked 1 (6.3.3 (f)); an
// indirect CRL's signer covered by an only-user CRL 1 (5.2.5, 6.3.3 (f)).
// No leaf disagrees beside them.
//
// The suite runs seeds 1 to 20.  By hand, more, as a long run:
//   REVSTORE_DIFFERENTIAL=2000 build-dev/tests/test_cli --gtest_filter='Differential.*'
// runs seeds 1 to 2000 (REVSTORE_DIFFERENTIAL_SEED=N starts at seed N), and
// prints how many leaves disagree in each class: the two answers,
// OpenSSL's first complaint and what of the path's CRLs most likely
// decides.  REVSTORE_DIFFERENTIAL_EXCLUDED=1 prints the leaves left out too.
//
// known_wrong_today names the leaves of the suite's seeds that today's
// engine answers otherwise than OpenSSL where no departure explains it;
// each is checked to be still wrong, so that a fix shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>

#include "tests/cli/departures.h"
#include "tests/cli/pki.h"
#include "tests/cli/population.h"
#include "tests/support/run.h"

namespace {

using namespace pki;

const std::set<std::string> known_wrong_today = {
};

std::uint64_t from_env(const char *name, std::uint64_t fallback)
{
    const char *text = std::getenv(name);
    return text && *text ? std::strtoull(text, nullptr, 10) : fallback;
}

// What the path of the leaf has that may explain a disagreement, in
// words: of the features of the CRLs of its certificates, the one that
// most often decides.
std::string feature(const Pki &p, const Cert &leaf)
{
    const std::vector<const Cert *> chain = chain_of(p, leaf);
    if (chain.empty())
        return "no path";
    static const char *const by_weight[] = {
        "a critical extension nobody processes", "reason partitions that miss reasons",
        "an indirect CRL", "a separate CRL signer", "an expired delta",
        "an expired complete CRL", "reason partitions"};
    std::set<std::string> seen;
    for (size_t i = 0; i + 1 < chain.size(); i++) {
        const Cert &c = *chain[i];
        int reasons = 0;
        bool partitioned = false;
        for (const Crl *crl : crls_of(p, c)) {
            bool critical = crl->critical_unknown;
            for (const Entry &e : crl->entries)
                critical = critical || e.critical_unknown;
            if (critical)
                seen.insert("a critical extension nobody processes");
            if (crl->idp && crl->idp->reasons && !crl->base) {
                partitioned = true;
                if (!expired(*crl))
                    reasons |= *crl->idp->reasons;
            }
            if (crl->idp && crl->idp->indirect)
                seen.insert("an indirect CRL");
            if (crl->signer != c.signer)
                seen.insert("a separate CRL signer");
            if (expired(*crl) && !crl->base)
                seen.insert("an expired complete CRL");
            if (expired(*crl) && crl->base)
                seen.insert("an expired delta");
        }
        if (partitioned)
            seen.insert(reasons == (0x7f | 0x8000) ? "reason partitions"
                                                      : "reason partitions that miss reasons");
    }
    for (const char *f : by_weight)
        if (seen.count(f))
            return f;
    return "none of the features";
}

TEST(Differential, RevstoreAgreesWithOpenSslOnRandomPkis)
{
    ASSERT_STRNE(REVSTORE_OPENSSL, "") << "openssl is missing: scripts/deps installs it";
    const std::uint64_t first = from_env("REVSTORE_DIFFERENTIAL_SEED", 1);
    const std::uint64_t count = from_env("REVSTORE_DIFFERENTIAL", 20);
    std::map<std::string, int> classes, departures;
    std::set<std::string> seen;
    int leaves = 0, disagree = 0;
    for (std::uint64_t seed = first; seed < first + count; seed++) {
        const Pki p = population(seed);
        ts::TempStore store;
        place(store, p);
        for (const Cert &leaf : p.leaves) {
            leaves++;
            const ts::Result r = status(store, leaf);
            const Answer ours = answer_of(r);
            const Oracle theirs = openssl(store, p, leaf);
            if (ours == theirs.answer)
                continue;
            const auto ask = [&](const Cert &c) { return openssl(store, p, c).answer; };
            if (const char *why = departure(p, leaf, ours, r.out, theirs, ask)) {
                departures[why]++;
                if (std::getenv("REVSTORE_DIFFERENTIAL_EXCLUDED"))
                    std::printf("excluded seed %llu: %s: %s\nrevstore: %sOpenSSL: %s%s\n",
                                static_cast<unsigned long long>(seed), leaf.cn.c_str(), why,
                                r.out.c_str(), theirs.said.c_str(), describe(p).c_str());
                continue;
            }
            disagree++;
            const std::string cls = std::string("revstore ") + text_of(ours) + ", OpenSSL " +
                                    text_of(theirs.answer) + " (" + complaint(theirs.said) +
                                    "), " + feature(p, leaf);
            classes[cls]++;
            const std::string id = std::to_string(seed) + ": " + leaf.cn;
            const std::string report = "seed " + id + ": " + cls + "\nrevstore: " + r.out +
                                       "OpenSSL: " + theirs.said + describe(p);
            seen.insert(id);
            if (known_wrong_today.count(id))
                std::printf("known wrong today: %s\n", report.c_str());
            else
                ADD_FAILURE() << report;
        }
    }
    for (const std::string &id : known_wrong_today) {
        const std::uint64_t seed = std::stoull(id);
        if (seed >= first && seed < first + count && !seen.count(id))
            ADD_FAILURE() << "seed " << id << " agrees now: take it off known_wrong_today";
    }
    for (const auto &[why, n] : departures)
        std::printf("excluded, %s: %d\n", why.c_str(), n);
    for (const auto &[cls, n] : classes)
        std::printf("disagree, %s: %d\n", cls.c_str(), n);
    std::printf("%d of %d leaves disagree\n", disagree, leaves);
}

} // namespace
