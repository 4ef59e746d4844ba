// The store's state selectors EXPIRED=, SUPERSEDED= and DELTA=, and SERIAL=,
// through listing, removing and the certificate phase.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

#include "tests/support/material.h"
#include "tests/support/run.h"

namespace {

const ts::Name ca_name = {{"C", "US"}, {"O", "Example Org"}, {"CN", "Example Issuing CA"}};
const ts::Name other_name = {{"O", "Other Org"}, {"CN", "Other CA"}};
const char ca_text[] = "C=US, O=Example Org, CN=Example Issuing CA";
const char other_text[] = "O=Other Org, CN=Other CA";
const char root_text[] = "CN=Third Root";

const std::vector<std::string> all_slots = {"0", "1", "2", "3", "4", "5"};

std::vector<std::string> args_of(const char *option, const std::vector<std::string> &patterns)
{
    std::vector<std::string> args = {option};
    args.insert(args.end(), patterns.begin(), patterns.end());
    return args;
}

std::string line(const std::string &slot)
{
    const char *name = slot == "4" ? other_text : slot == "5" ? root_text : ca_text;
    return (slot.size() < 2 ? slot + " " : slot) + ") CRL: " + name + "\n";
}

ts::Bytes leaf(const std::string &cn, const ts::Name &issuer, const std::string &serial,
               int signer)
{
    ts::CertSpec spec;
    spec.subject = {{"CN", cn}};
    spec.issuer = issuer;
    spec.key = ts::key(ts::KeyType::ec, 5);
    spec.signer = ts::key(ts::KeyType::ec, signer);
    spec.serial_hex = serial;
    spec.ca = false;
    return ts::to_pem(ts::make_cert_der(spec), "CERTIFICATE");
}

// The CA's complete CRLs 1, 2 and 3 (stored out of order) and a delta CRL
// on base 3, the newest of all; an expired CRL of another issuer that
// revokes 0badc0de; a CRL without next update.  Certificates: the CA, a
// leaf of each issuer and a leaf whose issuer has no CRL.  Times are set
// from now, so that expiry holds on any day.
void fill(const ts::TempStore &store)
{
    const std::time_t now = std::time(nullptr);
    const std::time_t day = 86400;
    struct {
        const char *slot, *number;
        std::time_t this_update;
    } bases[] = {{"0", "01", now - 3 * day}, {"1", "03", now - day}, {"2", "02", now - 2 * day}};
    for (const auto &b : bases) {
        ts::CrlSpec spec;
        spec.issuer = ca_name;
        spec.crl_number_hex = b.number;
        spec.this_update = b.this_update;
        store.put_crl(b.slot, ts::make_crl_der(spec));
    }
    ts::CrlSpec delta;
    delta.issuer = ca_name;
    delta.crl_number_hex = "04";
    delta.delta_hex = "03";
    delta.this_update = now - 3600;
    store.put_crl("3", ts::make_crl_der(delta));

    ts::CrlSpec expired;
    expired.issuer = other_name;
    expired.signer = ts::key(ts::KeyType::ec, 1);
    expired.crl_number_hex = "07";
    expired.this_update = now - 10 * day;
    expired.next_update = now - day;
    for (const char *serial : {"05", "0BADC0DE", "02"}) {
        ts::Revoked r;
        r.serial_hex = serial;
        expired.revoked.push_back(r);
    }
    store.put_crl("4", ts::make_crl_der(expired));

    ts::CrlSpec timeless;
    timeless.issuer = {{"CN", "Third Root"}};
    timeless.signer = ts::key(ts::KeyType::ec, 2);
    timeless.this_update = now - 100 * day;
    timeless.no_next_update = true;
    store.put_crl("5", ts::make_crl_der(timeless));

    ts::CertSpec ca;
    ca.subject = ca_name;
    store.put_cert("ca.pem", ts::to_pem(ts::make_cert_der(ca), "CERTIFICATE"));
    store.put_cert("leaf-a.pem", leaf("Leaf A", ca_name, "1a2b", 0));
    store.put_cert("leaf-b.pem", leaf("Leaf B", other_name, "33", 1));
    store.put_cert("leaf-d.pem", leaf("Leaf D", {{"CN", "Unknown CA"}}, "44", 3));
}

struct Case {
    std::vector<std::string> patterns;
    std::vector<std::string> listed;  // in the order listed
    std::string err = "";
};

const Case cases[] = {
    {{"EXPIRED=yes"}, {"4"}},
    {{"expired=YES"}, {"4"}},
    {{"EXPIRED=no"}, {"0", "1", "2", "3", "5"}},
    // Number 3 is the CA's current CRL; the delta competes with none.
    {{"SUPERSEDED=yes"}, {"0", "2"}},
    {{"Superseded=No"}, {"1", "3", "4", "5"}},
    {{"DELTA=yes"}, {"3"}},
    {{"DELTA=no"}, {"0", "1", "2", "4", "5"}},
    {{"SUPERSEDED=yes", "EXPIRED=yes"}, {"0", "2", "4"}},
    {{"DELTA=no", "!SUPERSEDED=yes", "!EXPIRED=yes"}, {"1", "5"}},
    {{"ISSUER=example", "!DELTA=yes"}, {"0", "1", "2"}},
    {{"SERIAL=0badc0de"}, {"4"}},

    // No CRL matches SUBJECT=; the certificates' CRLs are 1 (never the
    // newer delta CRL) and 4, and Leaf D has none.
    {{"SUBJECT=Leaf"}, {"1", "4"}},
    {{"SUBJECT=Leaf", "!EXPIRED=yes"}, {"1"}},
    {{"SUBJECT=Leaf", "!EXPIRED=no"}, {"4"}},
    {{"SUBJECT=Leaf", "!SUPERSEDED=yes"}, {"1", "4"}},
    {{"SUBJECT=Leaf", "!SUPERSEDED=no"}, {}},
    {{"SUBJECT=Leaf", "!DELTA=no"}, {}},
    // No CRL revokes 1a2b; Leaf A carries it.
    {{"SERIAL=1a:2b"}, {"1"}},

    // Other values: one message for both phases, and they match nothing.
    {{"EXPIRED=maybe"}, {}, "certlib: unknown pattern: EXPIRED=maybe\n"},
    {{"DELTA=1", "EXPIRED=yes"}, {"4"}, "certlib: unknown pattern: DELTA=1\n"},
    {{"SUPERSEDED="}, {}, "certlib: unknown pattern: SUPERSEDED=\n"},
    // Values that their key cannot take, likewise; an empty substring is
    // none of them.
    {{"SERIAL=zz"}, {}, "certlib: unknown pattern: SERIAL=zz\n"},
    {{"HASH=nothex", "DELTA=yes"}, {"3"}, "certlib: unknown pattern: HASH=nothex\n"},
    {{"IP=999.1.1.1", "!IP=1.2.3"}, {}, "certlib: unknown pattern: IP=999.1.1.1\n"},
    {{"SLOT=x1", "SERIAL=0badc0de"}, {"4"}, "certlib: unknown pattern: SLOT=x1\n"},
    {{"ISSUER="}, {}},
    // An echoed pattern cannot forge a line or steer the terminal.
    {{"FOO=\x1b[2J\ncertlib: \xe2\x80\xae" "x\\"}, {},
     "certlib: unknown pattern: FOO=\\1B[2J\\0Acertlib: \\E2\\80\\AEx\\5C\n"},
};

TEST(Selectors, ListAndRemoveTable)
{
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.patterns));
        ts::TempStore store;
        fill(store);

        std::string expected;
        for (const std::string &slot : c.listed)
            expected += line(slot);
        ts::Result listed = ts::run(store, args_of("-l", c.patterns));
        EXPECT_EQ(listed.out, expected);
        EXPECT_EQ(listed.err, c.err);
        EXPECT_EQ(listed.status, c.listed.empty() ? 1 : 0);

        ts::Result removed = ts::run(store, args_of("-r", c.patterns));
        EXPECT_EQ(removed.out, "");
        EXPECT_EQ(removed.err, c.err + (c.listed.empty() ? "revstore: no CRL found\n" : ""));
        EXPECT_EQ(removed.status, c.listed.empty() ? 1 : 0);
        std::vector<std::string> left;
        std::copy_if(all_slots.begin(), all_slots.end(), std::back_inserter(left),
                     [&](const std::string &s) {
                         return std::find(c.listed.begin(), c.listed.end(), s) ==
                                c.listed.end();
                     });
        EXPECT_EQ(store.slots(), left);
    }
}

// The cron idiom: status 0 naming the expired CRLs while there are any.
TEST(Selectors, MonitoringExpiredCrls)
{
    ts::TempStore store;
    fill(store);
    ts::Result r = ts::run(store, {"-l", "EXPIRED=yes"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, line("4"));

    ASSERT_EQ(ts::run(store, {"-r", "EXPIRED=yes"}).status, 0);
    r = ts::run(store, {"-l", "EXPIRED=yes"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
}

// Pruning after adding a newer CRL keeps the newest of each scope; the
// delta CRL that the new complete CRL takes in (its number is at least
// the delta's) goes with the older complete ones.
TEST(Selectors, AddThenPruneSuperseded)
{
    ts::TempStore store;
    fill(store);
    ASSERT_EQ(ts::run(store, {"-r", "SLOT=1"}).status, 0);
    ts::CrlSpec newer;
    newer.issuer = ca_name;
    newer.crl_number_hex = "05";
    ts::Result added = ts::run(store, {"-a"}, ts::make_crl_der(newer));
    ASSERT_EQ(added.status, 0) << added.err;

    ts::Result pruned = ts::run(store, {"-r", "SUPERSEDED=yes"});
    EXPECT_EQ(pruned.status, 0) << pruned.err;
    EXPECT_EQ(store.slots(), (std::vector<std::string>{"1", "4", "5"}));
    EXPECT_EQ(ts::run(store, {"-l", "ISSUER=example"}).out, line("1"));

    pruned = ts::run(store, {"-r", "SUPERSEDED=yes"});
    EXPECT_EQ(pruned.status, 1);
    EXPECT_EQ(pruned.err, "revstore: no CRL found\n");
}

std::vector<std::string> serial_lines(const std::string &report)
{
    std::vector<std::string> found;
    size_t at = 0;
    while ((at = report.find("SerialNumber = ", at)) != std::string::npos) {
        size_t end = report.find('\n', at);
        found.push_back(report.substr(at, end - at));
        at = end;
    }
    return found;
}

// The lookup leaves the report as it is: every entry, in the CRL's order.
TEST(Selectors, SerialWithReport)
{
    ts::TempStore store;
    fill(store);
    ts::Result by_serial = ts::run(store, {"-v", "-l", "SERIAL=0B:AD:C0:DE"});
    ts::Result by_slot = ts::run(store, {"-v", "-l", "4"});
    EXPECT_EQ(by_serial.status, 0);
    EXPECT_EQ(by_serial.err, "");
    EXPECT_EQ(by_serial.out, by_slot.out);
    EXPECT_EQ(by_serial.out.rfind(line("4"), 0), 0u);
    EXPECT_EQ(serial_lines(by_serial.out),
              (std::vector<std::string>{"SerialNumber = 5", "SerialNumber = badc0de",
                                        "SerialNumber = 2"}));

    // Through the certificate phase: Leaf A's serial, the CA's CRL number 3.
    ts::Result by_cert = ts::run(store, {"-v", "-l", "SERIAL=1A2B"});
    EXPECT_EQ(by_cert.status, 0);
    EXPECT_EQ(by_cert.out, ts::run(store, {"-v", "-l", "1"}).out);
}

} // namespace
