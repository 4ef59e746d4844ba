// CRLs that no answer may come from (RFC 5280, 5.2 and 5.3: a critical
// extension that is not processed): -a and --refresh refuse them, naming
// the extension, and store nothing; -l -i still lists one, and its JSON
// says why it is unusable.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "tests/cli/json_fields.h"
#include "tests/support/hang_guard.h"
#include "tests/support/http_server.h"
#include "tests/support/material.h"
#include "tests/support/run.h"

namespace {

const std::map<std::string, std::string> no_proxy = {{"no_proxy", "*"}};
const char oid[] = "1.3.6.1.4.1.55555.7";

ts::Name name_of(const std::string &cn) { return {{"O", "Example Org"}, {"CN", cn}}; }

ts::Bytes ca_cert(const std::vector<std::string> &urls = {})
{
    ts::CertSpec spec;
    spec.subject = name_of("A CA");
    spec.crl_urls = urls;
    return ts::to_pem(ts::make_cert_der(spec), "CERTIFICATE");
}

enum class Where { crl, entry, nowhere };

ts::Bytes crl_with(Where where, bool critical = true)
{
    ts::CrlSpec spec;
    spec.issuer = name_of("A CA");
    spec.crl_number_hex = "01";
    const ts::RawExtension unknown{oid, critical, ts::der_null()};
    ts::Revoked entry;
    entry.serial_hex = "2a";
    if (where == Where::entry)
        entry.extra.push_back(unknown);
    if (where == Where::crl)
        spec.extra.push_back(unknown);
    spec.revoked = {entry};
    return ts::make_crl_der(spec);
}

struct Case {
    const char *what;
    Where where;
    bool critical;
    std::string refused;   // -a's message; empty: stored
    std::string reason;    // --refresh's reason
    std::string unusable;  // the JSON field, or "null"
};

const Case cases[] = {
    {"a critical CRL extension", Where::crl, true,
     std::string("revstore: the CRL has a critical extension that is not processed (") + oid +
         "); nothing stored.\n",
     std::string("the CRL has a critical extension that is not processed: ") + oid,
     std::string("critical extension ") + oid + " is not processed"},
    {"a critical entry extension", Where::entry, true,
     std::string("revstore: an entry of the CRL has a critical extension that is not "
                 "processed (") + oid + "); nothing stored.\n",
     std::string("an entry of the CRL has a critical extension that is not processed: ") + oid,
     std::string("critical entry extension ") + oid + " is not processed"},
    {"the same extension, not critical, in the CRL", Where::crl, false, "", "", "null"},
    {"the same extension, not critical, in an entry", Where::entry, false, "", "", "null"},
};

TEST(UnusableCrl, AddRefusesAndStoresNothing)
{
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ts::TempStore store;
        store.put_cert("a.pem", ca_cert());
        // In a bundle behind a good CRL: the bundle goes in whole or not.
        const ts::Bytes bundle = ts::to_pem(crl_with(Where::nowhere), "X509 CRL") +
                                 ts::to_pem(crl_with(c.where, c.critical), "X509 CRL");
        const ts::Result r = ts::run(store, {"-a"}, bundle);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.refused);
        EXPECT_EQ(r.status, c.refused.empty() ? 0 : 1);
        EXPECT_EQ(store.slots().size(), c.refused.empty() ? 2u : 0u);
    }
}

TEST(UnusableCrl, ListedFromAFileWithWhyInJson)
{
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ts::TempStore store;
        store.put_cert("a.pem", ca_cert());
        const std::string file = ts::temp_file(crl_with(c.where, c.critical)).string();
        ts::Result r = ts::run(store, {"-l", "-i", file});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_NE(r.out.find("CRL: O=Example Org, CN=A CA"), std::string::npos) << r.out;
        r = ts::run(store, {"--json", "-l", "-i", file});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(cli_test::field(cli_test::parse(r.out), "unusable"), c.unusable);
    }
}

TEST(UnusableCrl, RefreshRefusesAndKeepsWhatIsStored)
{
    ts::HangGuard guard(std::chrono::minutes(1));
    ts::LoopbackServer www;
    for (const Case &c : cases) {
        if (c.refused.empty())
            continue;
        SCOPED_TRACE(c.what);
        ts::TempStore store;
        const std::string url = www.url("a.crl");
        store.put_cert("a.pem", ca_cert({url}));
        www.put("a.crl", crl_with(c.where, c.critical));
        const ts::Result r = ts::run(store, {"--refresh", "--timeout=10"}, "", no_proxy);
        EXPECT_EQ(r.out, url + ": failed: " + c.reason + "\n");
        // The CA is left without a CRL that counts, and the report says so.
        EXPECT_EQ(r.err, "revstore: O=Example Org, CN=A CA: no CRL stored\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(store.slots().empty());
    }
}

} // namespace
