// CRLs judged by their scope: shards, key rollover, user and CA CRLs,
// reason partitions, delta chains, CRLs not yet valid, and issuer names
// equal only as X.509 compares them.  Each case goes through SUPERSEDED=,
// pruning, attachment, the hashed export and a refresh from the loopback
// server; the export is held against OpenSSL's verifier.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/cli/openssl.h"
#include "tests/support/hang_guard.h"
#include "tests/support/http_server.h"
#include "tests/support/material.h"
#include "tests/support/run.h"

namespace {

namespace fs = std::filesystem;
using cli_test::openssl;

// Read once for the whole run, so that the this-updates of a case's CRLs stay exactly as many
// hours apart as the table says, however long the tests take.
const std::time_t now = std::time(nullptr);
const ts::Name ca_name = {{"O", "Example"}, {"CN", "Name CA"}};
// Passed as extra environment to the refresh, so that a proxy configured on the machine does not
// catch requests meant for the loopback server.
const std::map<std::string, std::string> no_proxy = {{"no_proxy", "*"}};

// The CA's two keys; leaves have a key of their own.
std::shared_ptr<EVP_PKEY> ca_key(int which) { return ts::key(ts::KeyType::ec, which); }
// Index 3 keeps clear of the CA's keys 0 and 1, and of key 5, which signs the stranger's CRLs in
// the last test.
std::shared_ptr<EVP_PKEY> leaf_key() { return ts::key(ts::KeyType::ec, 3); }

// The one spelling of a shard's URL: CRLs put it in their IDP and leaves in their distribution
// points, so shard(1) on both sides gives the same string and the two match.
std::string shard(int n) { return "http://crl.example/shard" + std::to_string(n) + ".crl"; }

ts::IdpSpec shards(std::vector<int> numbers)
{
    ts::IdpSpec idp;
    for (int n : numbers)
        idp.urls.push_back(shard(n));
    return idp;
}

// Sets exactly one of the two flags: true limits the CRL to user certificates, false to CA
// certificates.
ts::IdpSpec only(bool users)
{
    ts::IdpSpec idp;
    (users ? idp.only_user : idp.only_ca) = true;
    return idp;
}

ts::IdpSpec reasons(int flags)
{
    ts::IdpSpec idp;
    idp.reasons = flags;
    return idp;
}

// The slot is both the name under which the CRL is stored and its identity in the expected lists
// of Case and Leaf.
struct Crl {
    const char *slot;
    int number;
    int key = 0;                      // of the CA: 0 or 1
    int hours = -2;                   // this-update, from now
    std::optional<int> base = {};     // a delta CRL's base number
    std::optional<ts::IdpSpec> idp = {};
    std::vector<std::string> revoked = {};
    // When false, the CRL does not say which key signed it, and two CRLs under one CA name can be
    // told apart by key only through their signatures.
    bool aki = true;
    ts::Name issuer = ca_name;
};

struct Leaf {
    const char *cn;
    const char *serial;
    const char *attached;             // the slot of its CRL, "" for none
    // The verdict expected from OpenSSL's verifier; the tests of the listing and of the refresh do
    // not read it.
    bool revoked = false;             // by the CRLs of its scope
    int key = 0;                      // of the CA that issued it
    std::vector<int> points = {};     // distribution points: shard numbers
    // Makes it a CA certificate, which a users-only CRL does not cover and a CA-only CRL does.
    bool ca = false;
};

struct Case {
    const char *what;
    std::vector<Crl> crls;
    std::vector<Leaf> leaves;
    // Compared as a sequence with what -l prints, so the order matters.
    std::vector<std::string> superseded;  // in slot order
    // Compared after sorting as strings. No delta CRL appears here in any case, nor does the CRL
    // that is not yet valid, though neither need be superseded.
    std::vector<std::string> exported;
    // Which of the CA's keys get a certificate, both in the store and in the verifier's -CAfile; a
    // CRL or leaf signed by another key would have no issuer.
    std::vector<int> ca_keys = {0};
    // -extended_crl -use_deltas for the verifier; and whether it can judge
    // the case at all (it does not tell AKI-less CRLs of two keys apart).
    bool extended = false;
    bool oracle = true;
};

// The two partitions share no bit: 0x40 | 0x20 is 0x60, the others are 0x801f, and together they
// make 0x807f. Neither CRL can therefore supersede the other, even with equal numbers.
constexpr int key_compromise = 0x40, ca_compromise = 0x20;
constexpr int other_reasons = 0x1f | 0x8000;

// Numbers compete only within one scope. In the second case shard 1 has numbers 5, 4 and 6, so
// slot 3 pushes out slots 1 and 2, while number 5 of shard 0 stays. In the delta chain, complete
// CRL 10 replaces complete CRL 8 and delta 9, and delta 12 replaces delta 11 on the same base,
// which leaves slots 1 and 4. List the CRLs of a case in slot order, since all_slots takes the
// table's order as the expected listing.
const Case cases[] = {
    {"shards with distinct numbers",
     {{"0", 10, 0, -2, {}, shards({0})},
      {"1", 11, 0, -2, {}, shards({1})},
      {"2", 12, 0, -2, {}, shards({2}), {"0302"}},
      {"3", 13, 0, -2, {}, shards({3})}},
     {{"Leaf 1", "0301", "1", false, 0, {1}}, {"Leaf 2", "0302", "2", true, 0, {2}},
      {"Leaf 9", "0309", ""}},
     {},
     {"0", "1", "2", "3"}},
    {"shards with equal numbers, one reissued",
     {{"0", 5, 0, -2, {}, shards({0})},
      {"1", 5, 0, -5, {}, shards({1})},
      {"2", 4, 0, -30, {}, shards({1})},
      {"3", 6, 0, -1, {}, shards({1}), {"0311"}}},
     {{"Leaf 1", "0311", "3", true, 0, {1}}, {"Leaf 0", "0312", "0", false, 0, {0}}},
     {"1", "2"},
     {"0", "3"}},
    {"key rollover: the old key's series runs higher",
     {{"0", 40, 0}, {"1", 2, 1, -2, {}, {}, {"0402"}}, {"2", 1, 1, -30}},
     {{"Leaf A", "0401", "0", false, 0}, {"Leaf B", "0402", "1", true, 1}},
     {"2"},
     {"0", "1"},
     {0, 1}},
    {"key rollover the other way, without authority key identifiers",
     {{"0", 1, 0, -30, {}, {}, {}, false},
      {"1", 7, 1, -2, {}, {}, {"0412"}, false},
      {"2", 0, 0, -50, {}, {}, {}, false}},
     {{"Leaf A", "0411", "0", false, 0}, {"Leaf B", "0412", "1", true, 1}},
     {"2"},
     {"0", "1"},
     {0, 1},
     false,
     false},
    {"a users-only and a CA-only CRL",
     {{"0", 3, 0, -2, {}, only(true), {"0501"}}, {"1", 3, 0, -2, {}, only(false), {"0502"}}},
     {{"User", "0501", "0", true}, {"Sub CA", "0502", "1", true, 0, {}, true},
      {"Other Sub CA", "0503", "1", false, 0, {}, true}},
     {},
     {"0", "1"}},
    {"reason partitions",
     {{"0", 7, 0, -2, {}, reasons(key_compromise | ca_compromise), {"0601"}},
      {"1", 7, 0, -2, {}, reasons(other_reasons)}},
     {{"Partitioned", "0601", "1", true}},
     {},
     {"0", "1"},
     {0},
     true},
    {"a delta chain",
     {{"0", 8, 0, -50},
      {"1", 10, 0, -26, {}, {}, {"0701"}},
      {"2", 9, 0, -40, 8, {}, {"0701"}},
      {"3", 11, 0, -14, 10, {}, {"0701"}},
      {"4", 12, 0, -2, 10, {}, {"0701"}}},
     {{"Revoked", "0701", "1", true}, {"Good", "0702", "1"}},
     {"0", "2", "3"},
     {"1"},
     {0},
     true},
    {"a delta CRL whose base is not stored pushes out nothing",
     {{"0", 10, 0, -26, {}, {}, {"0801"}},
      {"1", 12, 0, -5, 10, {}, {"0801"}},
      {"2", 14, 0, -1, 13, {}, {"0801"}}},
     {{"Revoked", "0801", "0", true}, {"Good", "0802", "0"}},
     {},
     {"0"},
     {0},
     true},
    {"a CRL not yet valid",
     {{"0", 5, 0, -2, {}, {}, {"0901"}}, {"1", 6, 0, 24, {}, {}, {"0901", "0902"}}},
     {{"Revoked", "0901", "0", true}, {"Good", "0902", "0"}},
     {},
     {"0"}},
    {"issuer names equal only as X.509 compares them",
     {{"0", 3, 0, -1, {}, {}, {"1001"}, true, {{"O", "EXAMPLE"}, {"CN", " name   ca"}}},
      {"1", 2, 0, -5}},
     {{"Revoked", "1001", "0", true}},
     {"1"},
     {"0"}},
};

ts::Bytes crl_der(const Crl &c)
{
    ts::CrlSpec spec;
    spec.issuer = c.issuer;
    spec.signer = ca_key(c.key);
    // The decimal digits are handed over as hexadecimal ones, so 10 becomes 0x10, which is 16. The
    // order of the numbers survives this, and the base below is converted alike, so a delta still
    // names its base's number.
    spec.crl_number_hex = std::to_string(c.number);
    // Negative hours lie in the past; the 24 of the not-yet-valid case puts this-update a day
    // ahead.
    spec.this_update = now + c.hours * 3600;
    // The same for every CRL, so none is expired and a result never rests on that.
    spec.next_update = now + 7 * 86400;
    if (c.base)
        spec.delta_hex = std::to_string(*c.base);
    // The same identifier that ca_der puts in the CA's certificate as its subject key identifier,
    // which is how the two are matched.
    if (c.aki)
        spec.authority_key_id = ts::key_id(ca_key(c.key));
    spec.idp = c.idp;
    for (const std::string &serial : c.revoked) {
        ts::Revoked r;
        r.serial_hex = serial;
        r.date = now - 86400;
        spec.revoked.push_back(r);
    }
    return ts::make_crl_der(spec);
}

// Called once for the store and again for the verifier's -CAfile; the copies share name, key,
// identifier and serial, which is what chains and CRLs are matched by.
ts::Bytes ca_der(int key)
{
    ts::CertSpec spec;
    spec.subject = ca_name;
    spec.key = ca_key(key);
    spec.subject_key_id = ts::key_id(ca_key(key));
    // Both certificates carry the same name, so their serials must differ.
    spec.serial_hex = key ? "0B" : "0A";
    return ts::make_cert_der(spec);
}

// Takes URLs rather than shard numbers, so that the refresh test can name addresses of the
// loopback server.
ts::Bytes leaf_der(const std::string &cn, const std::string &serial, int key,
                   std::vector<std::string> urls, bool ca)
{
    ts::CertSpec spec;
    spec.subject = {{"CN", cn}};
    spec.issuer = ca_name;
    spec.key = leaf_key();
    spec.signer = ca_key(key);
    spec.authority_key_id = ts::key_id(ca_key(key));
    spec.serial_hex = serial;
    spec.ca = ca;
    spec.crl_urls = std::move(urls);
    return ts::make_cert_der(spec);
}

// A leaf without points gets no URLs, so a CRL whose IDP names a shard does not cover it: Leaf 9
// has nothing attached although four shards are stored.
ts::Bytes leaf_der(const Leaf &l)
{
    std::vector<std::string> urls;
    for (int n : l.points)
        urls.push_back(shard(n));
    return leaf_der(l.cn, l.serial, l.key, urls, l.ca);
}

std::string pem(const ts::Bytes &der, const char *label) { return ts::to_pem(der, label); }

// A case's CRLs, made once: every signature differs.
std::map<std::string, ts::Bytes> crls_of(const Case &c)
{
    // Keyed by slot, so a slot named twice in a case would silently lose one CRL.
    std::map<std::string, ts::Bytes> crls;
    for (const Crl &crl : c.crls)
        crls[crl.slot] = crl_der(crl);
    return crls;
}

// Apart from fill because the refresh test needs the CA's certificates in a store that holds no
// CRLs yet.
void put_cas(const ts::TempStore &store, const Case &c)
{
    for (int key : c.ca_keys)
        store.put_cert("ca" + std::to_string(key) + ".pem", pem(ca_der(key), "CERTIFICATE"));
}

// Returns the very bytes it stored; a caller that needs the same CRLs must use these, since
// calling crls_of again would sign new ones.
std::map<std::string, ts::Bytes> fill(const ts::TempStore &store, const Case &c)
{
    put_cas(store, c);
    for (const Leaf &l : c.leaves)
        store.put_cert(std::string(l.cn) + ".pem", pem(leaf_der(l), "CERTIFICATE"));
    std::map<std::string, ts::Bytes> crls = crls_of(c);
    for (const auto &[slot, der] : crls)
        store.put_crl(slot, der);
    return crls;
}

// Every line counts as one CRL, and its slot is the text before the first space or closing
// bracket: a line that starts "3)" gives "3".
std::vector<std::string> slots_listed(const std::string &out)
{
    std::vector<std::string> slots;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        slots.push_back(line.substr(0, line.find_first_of(" )")));
    return slots;
}

// The prefix is 14 characters long, so the slot runs from position 14 to the next space; other
// lines on standard error are passed over.
std::vector<std::string> slots_exported(const std::string &err)
{
    std::vector<std::string> slots;
    std::istringstream lines(err);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("Exported slot ", 0) == 0)
            slots.push_back(line.substr(14, line.find(' ', 14) - 14));
    // The order in which slots are exported is not judged.
    std::sort(slots.begin(), slots.end());
    return slots;
}

std::vector<std::string> all_slots(const Case &c)
{
    std::vector<std::string> slots;
    for (const Crl &crl : c.crls)
        slots.push_back(crl.slot);
    return slots;
}

// Works on its own copy and keeps the order of what remains, so the result can be compared with a
// listing.
std::vector<std::string> without(std::vector<std::string> all, const std::vector<std::string> &gone)
{
    std::erase_if(all, [&](const std::string &s) {
        return std::find(gone.begin(), gone.end(), s) != gone.end();
    });
    return all;
}

// Compares stores by content, because a refresh chooses the slots itself and they need not be
// those of the table.
std::set<ts::Bytes> contents(const ts::TempStore &store)
{
    std::set<ts::Bytes> held;
    for (const std::string &slot : store.slots())
        held.insert(store.read_crl(slot));
    return held;
}

TEST(Scope, SupersessionAttachmentExportAndPruning)
{
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ts::TempStore store;
        fill(store, c);
        // A precondition for the rest: each CRL must be vouched for by a CA certificate, or the
        // later results would show a failed signature rather than a scope.
        ts::Result r = ts::run(store, {"-l", "VERIFIED=yes"});
        EXPECT_EQ(slots_listed(r.out), all_slots(c)) << r.err;

        r = ts::run(store, {"-l", "SUPERSEDED=yes"});
        EXPECT_EQ(slots_listed(r.out), c.superseded);
        // A listing that matches nothing exits with 1.
        EXPECT_EQ(r.status, c.superseded.empty() ? 1 : 0);
        r = ts::run(store, {"-l", "SUPERSEDED=no"});
        EXPECT_EQ(slots_listed(r.out), without(all_slots(c), c.superseded));

        for (const Leaf &l : c.leaves) {
            SCOPED_TRACE(l.cn);
            r = ts::run(store, {"-l", std::string("CN=") + l.cn});
            // The leaf's pattern must print exactly what its CRL's slot prints, or nothing where
            // no CRL is attached.
            EXPECT_EQ(r.out, *l.attached ? ts::run(store, {"-l", l.attached}).out : "");
        }

        const fs::path out = store.root() / "hashed";
        r = ts::run(store, {"-d", "--export-hashed", out.string()});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(slots_exported(r.err), c.exported);

        // Must come last, since it removes the CRLs that the listings and the export above rely
        // on.
        r = ts::run(store, {"-r", "SUPERSEDED=yes"});
        EXPECT_EQ(r.status, c.superseded.empty() ? 1 : 0) << r.err;
        EXPECT_EQ(store.slots(), without(all_slots(c), c.superseded));
    }
}

// Served one CRL to a URL, in any order of arrival, a refresh keeps what
// pruning keeps: the newest of each scope, deltas with their bases.
TEST(Scope, RefreshKeepsWhatPruningKeeps)
{
    ts::HangGuard guard(std::chrono::minutes(2));
    ts::LoopbackServer www;
    // Counts on across the cases because they share one server: the first case serves c0 to c3,
    // the second starts at c4, and no URL is reused.
    int served = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ts::TempStore store;
        put_cas(store, c);
        std::vector<std::string> urls;
        std::set<ts::Bytes> kept;
        for (const auto &[slot, der] : crls_of(c)) {
            const std::string name = "c" + std::to_string(served++) + ".crl";
            www.put(name, der);
            urls.push_back(www.url(name));
            if (std::find(c.superseded.begin(), c.superseded.end(), slot) == c.superseded.end())
                kept.insert(der);
        }
        // A certificate of the CA that names every URL.
        store.put_cert("directory.pem",
                       pem(leaf_der("Directory", "77", 0, urls, false), "CERTIFICATE"));
        ts::Result r = ts::run(store, {"--refresh", "--timeout=10"}, "", no_proxy);
        // Shards name points that the certificate does not: no CRL covers
        // it, and the CA is told as without one.
        const bool covered = std::any_of(c.crls.begin(), c.crls.end(), [](const Crl &crl) {
            // Only a complete CRL whose IDP names no point can cover the directory certificate; a
            // delta alone does not, and in the two shard cases nothing does.
            return !crl.base && !(crl.idp && !crl.idp->urls.empty());
        });
        EXPECT_EQ(r.err, covered ? "" : "revstore: O=Example, CN=Name CA: no CRL stored\n");
        // The warning about a CA without a CRL leaves the exit status at 0.
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(contents(store), kept);
    }
}

// The export without patterns, held against OpenSSL's verifier: over the
// exported directory it gives each certificate the verdict it gives with
// every CRL of the store passed by -CRLfile.
TEST(Scope, ExportAgreesWithTheVerifierOverAllCrls)
{
    ASSERT_STRNE(REVSTORE_OPENSSL, "") << "openssl is missing: scripts/deps installs it";
    for (const Case &c : cases) {
        if (!c.oracle)
            continue;
        SCOPED_TRACE(c.what);
        ts::TempStore store;
        const std::map<std::string, ts::Bytes> stored = fill(store, c);
        const fs::path out = store.root() / "hashed";
        ASSERT_EQ(ts::run(store, {"--export-hashed", out.string()}).status, 0);
        std::string cas, crls;
        for (int key : c.ca_keys)
            cas += pem(ca_der(key), "CERTIFICATE");
        for (const auto &[slot, der] : stored)
            crls += pem(der, "X509 CRL");
        const fs::path ca_file = ts::temp_file(cas, "cas.pem");
        const fs::path crl_file = ts::temp_file(crls, "crls.pem");
        for (const Leaf &l : c.leaves) {
            SCOPED_TRACE(l.cn);
            const fs::path leaf = ts::temp_file(pem(leaf_der(l), "CERTIFICATE"), "leaf.pem");
            // With -crl_check the verifier looks for a CRL for the leaf only, not for the CA above
            // it.
            std::vector<std::string> args = {"verify", "-CAfile", ca_file.string(), "-crl_check"};
            if (c.extended)
                args.insert(args.end(), {"-extended_crl", "-use_deltas"});
            std::vector<std::string> every = args, exported = args;
            every.insert(every.end(), {"-CRLfile", crl_file.string(), leaf.string()});
            // The CA still comes from -CAfile as in the other run, so the source of the CRLs is
            // the only difference.
            exported.insert(exported.end(), {"-CApath", out.string(), leaf.string()});
            const auto with_all = openssl(every);
            // Exit status and output are compared together. The verifier prints the leaf's path,
            // so both runs must be given the same file.
            EXPECT_EQ(openssl(exported), with_all);
            // The case shows what it means to.
            EXPECT_EQ(with_all.second.find("certificate revoked") != std::string::npos, l.revoked)
                << with_all.second;
            // A leaf with nothing attached, such as Leaf 9, fails for want of a CRL; for it only
            // the agreement of the two runs counts.
            if (!l.revoked && *l.attached) {
                EXPECT_EQ(with_all.first, 0) << with_all.second;
            }
        }
    }
}

// A stranger's CRL that takes the CA's name in another case and spacing
// is the CA's name all the same: its certificate refutes it.
TEST(Scope, AStrangersCrlUnderTheNameInAnotherSpellingIsRefused)
{
    ts::TempStore store;
    store.put_cert("ca0.pem", pem(ca_der(0), "CERTIFICATE"));
    for (const ts::Name &name : {ca_name, ts::Name{{"O", "EXAMPLE"}, {"CN", "NAME  ca"}}}) {
        ts::CrlSpec spec;
        spec.issuer = name;
        // No certificate in the store holds key 5, so the signature fails under either spelling of
        // the name.
        spec.signer = ts::key(ts::KeyType::ec, 5);
        ts::Result r = ts::run(store, {"-a"}, ts::make_crl_der(spec));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "revstore: no certificate of the CRL's issuer in the store vouches "
                         "for its signature; nothing stored.\n");
    }
    // Checked after both attempts, so neither spelling may have left a CRL behind.
    EXPECT_TRUE(store.slots().empty());
}

} // namespace
