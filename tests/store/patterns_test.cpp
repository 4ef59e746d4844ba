// The pattern language against real CRLs and certificates.
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <map>

#include "platform/store/key_table.h"
#include "tests/store/helpers.h"

namespace {

using namespace store_test;

const ts::Name ca_name = {{"C", "US"},
                          {"O", "Example Org"},
                          {"CN", "Example Issuing CA"},
                          {"emailAddress", "ca@example.org"}};

struct Fixtures {
    std::unique_ptr<DecodedCrl> ca, plain, expired, delta;
    std::unique_ptr<DecodedCert> leaf, stale, bare;
    std::shared_ptr<const certlib::Facts> facts;

    Fixtures()
    {
        ts::CrlSpec ca_crl;
        ca_crl.issuer = ca_name;
        ca_crl.issuer_alt_names = "IP:192.0.2.1, IP:2001:db8::1, DNS:CA.Example.org, "
                                  "email:CA@Example.org, URI:http://ca.example/crl";
        for (const char *serial : {"01", "ABCDEF", "-05"}) {
            ts::Revoked r;
            r.serial_hex = serial;
            ca_crl.revoked.push_back(r);
        }
        ca = decode_crl(ts::make_crl_der(ca_crl), "7");

        ts::CrlSpec plain_crl;
        plain_crl.issuer = {{"CN", "Other Root"}, {"1.3.6.1.4.1.99999.7", "Lab"}};
        plain_crl.no_next_update = true;
        plain = decode_crl(ts::make_crl_der(plain_crl), "12");

        // The CA's older CRL, past its next update.
        const std::time_t now = std::time(nullptr);
        ts::CrlSpec expired_crl;
        expired_crl.issuer = ca_name;
        expired_crl.this_update = now - 8 * 86400;
        expired_crl.next_update = now - 86400;
        expired = decode_crl(ts::make_crl_der(expired_crl), "3");

        ts::CrlSpec delta_crl;
        delta_crl.issuer = ca_name;
        delta_crl.crl_number_hex = "06";
        delta_crl.delta_hex = "05";
        delta = decode_crl(ts::make_crl_der(delta_crl), "8");

        facts = std::make_shared<const certlib::Facts>(
            now, std::vector<const crl_entry *>{&ca->entry, &plain->entry,
                                                &expired->entry, &delta->entry});

        ts::CertSpec leaf_cert;
        leaf_cert.subject = {{"C", "US"},
                             {"O", "Example Org"},
                             {"CN", "www.example.org"},
                             {"emailAddress", "web@example.org"}};
        leaf_cert.issuer = ca_name;
        leaf_cert.key = ts::key(ts::KeyType::ec, 1);
        leaf_cert.signer = ts::key(ts::KeyType::ec, 0);
        leaf_cert.serial_hex = "1F2E";
        leaf_cert.ca = false;
        leaf_cert.subject_alt_names = "DNS:www.example.org, IP:198.51.100.7, "
                                      "email:Admin@Example.org, URI:https://www.example.org/";
        leaf = decode_cert(ts::make_cert_der(leaf_cert), &ca->entry);
        stale = decode_cert(ts::make_cert_der(leaf_cert), &expired->entry);

        ts::CertSpec bare_cert;
        bare_cert.subject = {{"CN", "Bare"}};
        bare_cert.serial_hex = "02";
        bare = decode_cert(ts::to_pem(ts::make_cert_der(bare_cert), "CERTIFICATE"));
    }
};

Fixtures &fixtures()
{
    static Fixtures f;
    return f;
}

std::string hex_hash(unsigned long hash, bool upper = false)
{
    char text[32];
    std::snprintf(text, sizeof text, upper ? "%08lX" : "%08lx", hash);
    return text;
}

// Placeholders for values only the fixtures know.
std::string expand(std::string pattern)
{
    Fixtures &f = fixtures();
    std::map<std::string, std::string> values = {
        {"{CA}", hex_hash(*xtk_x509_crl_issuer_hash(f.ca->crl.get()))},
        {"{CA-UPPER}", hex_hash(*xtk_x509_crl_issuer_hash(f.ca->crl.get()), true)},
        {"{LEAF}", hex_hash(*xtk_x509_cert_subject_hash(f.leaf->cert.get()))},
    };
    for (auto &[key, value] : values)
        if (auto at = pattern.find(key); at != std::string::npos)
            pattern.replace(at, key.size(), value);
    return pattern;
}

bool match_on(const certlib::Pattern &p, const std::string &target)
{
    Fixtures &f = fixtures();
    if (target == "ca")
        return certlib::matches(p, f.ca->entry);
    if (target == "plain")
        return certlib::matches(p, f.plain->entry);
    if (target == "expired")
        return certlib::matches(p, f.expired->entry);
    if (target == "delta")
        return certlib::matches(p, f.delta->entry);
    if (target == "leaf")
        return certlib::matches(p, f.leaf->entry);
    if (target == "stale")
        return certlib::matches(p, f.stale->entry);
    if (target == "bare")
        return certlib::matches(p, f.bare->entry);
    throw std::logic_error("no fixture " + target);
}

struct Case {
    const char *pattern;
    // ca, plain, expired and delta are CRLs; leaf (attached: ca), stale
    // (attached: expired) and bare (none) certificates.
    const char *target;
    bool expected;
};

const Case cases[] = {
    // Slots compare as numbers; a certificate goes by its attached CRL.
    {"SLOT=7", "ca", true},
    {"slot=007", "ca", true},
    {"SLOT=12", "ca", false},
    {"SLOT=12", "plain", true},
    {"SLOT=7x", "ca", false},
    {"SLOT=", "ca", false},
    {"SLOT=-7", "ca", false},
    {"SLOT=7", "leaf", true},
    {"SLOT=12", "leaf", false},
    {"SLOT=7", "bare", false},

    // Addresses as bytes, in every form the resolver functions read.
    {"IP=192.0.2.1", "ca", true},
    {"IP=3221225985", "ca", true},
    {"IP=0xc0.0.2.1", "ca", true},
    {"IP=192.0.513", "ca", true},
    {"IP=2001:db8::1", "ca", true},
    {"IP=2001:0DB8:0:0:0:0:0:1", "ca", true},
    {"IP=192.0.2.2", "ca", false},
    {"IP=2001:db8::2", "ca", false},
    {"IP=ca.example.org", "ca", false},
    {"IP=", "ca", false},
    {"ip=198.51.100.7", "leaf", true},
    {"IP=198.51.100.7", "ca", false},
    {"IP=192.0.2.1", "plain", false},

    // E-mail and DNS case-insensitively, whole names only; URI exactly.
    {"EMAIL=ca@example.org", "ca", true},
    {"EMAIL=example.org", "ca", false},
    {"EMAIL=admin@EXAMPLE.org", "leaf", true},
    {"EMAIL=WEB@example.org", "leaf", true},   // the subject's emailAddress
    {"EMAIL=web@example.org", "ca", false},
    {"EMAIL=ca@example.org", "plain", false},
    {"DNS=ca.example.ORG", "ca", true},
    {"DNS=example.org", "ca", false},
    {"DNS=www.example.org", "leaf", true},
    {"DNS=www.example.org", "ca", false},
    {"URI=http://ca.example/crl", "ca", true},
    {"URI=HTTP://ca.example/crl", "ca", false},
    {"URI=http://ca.example/", "ca", false},
    {"URI=https://www.example.org/", "leaf", true},

    // Attribute types of the CRL's issuer or the certificate's subject.
    {"CN=example issuing ca", "ca", true},
    {"cn=Example Issuing CA", "ca", true},
    {"CN=Example", "ca", false},
    {"O=Example Org", "ca", true},
    {"C=US", "plain", false},
    {"emailAddress=CA@example.org", "ca", true},
    {"commonName=other root", "plain", true},
    {"2.5.4.3=Other Root", "plain", true},
    {"1.3.6.1.4.1.99999.7=lab", "plain", true},
    {"1.3.6.1.4.1.99999.7=lab", "ca", false},
    {"CN=www.example.org", "leaf", true},
    {"CN=Example Issuing CA", "leaf", false},
    {"O=Example Org", "leaf", true},
    {"OU=Example Org", "leaf", false},

    // ISSUER= and SUBJECT= are substrings of the name texts.
    {"ISSUER=issuing", "ca", true},
    {"ISSUER=issuing", "leaf", true},
    {"ISSUER=www", "leaf", false},
    {"ISSUER=bare", "bare", true},
    {"ISSUER=", "ca", false},
    {"SUBJECT=WWW.example", "leaf", true},
    {"SUBJECT=Example", "ca", false},
    {"SUBJECT=", "leaf", false},

    // Serial numbers as integers: revoked ones on a CRL.
    {"SERIAL=abcdef", "ca", true},
    {"SERIAL=AB:CD:EF", "ca", true},
    {"SERIAL=00abcdef", "ca", true},
    {"SERIAL=1", "ca", true},
    {"SERIAL=-5", "ca", true},
    {"SERIAL=5", "ca", false},
    {"SERIAL=-1", "ca", false},
    {"SERIAL=abcdeg", "ca", false},
    {"SERIAL=-", "ca", false},
    {"SERIAL=", "ca", false},
    {"SERIAL=1", "plain", false},
    {"SERIAL=1f2e", "leaf", true},
    {"serial=1F:2E", "leaf", true},
    {"SERIAL=2", "leaf", false},
    {"SERIAL=2", "bare", true},

    // Subject-name hashes as hash directories name files.
    {"HASH={CA}", "ca", true},
    {"HASH={CA-UPPER}", "ca", true},
    {"HASH={CA}", "plain", false},
    {"HASH={LEAF}", "leaf", true},
    {"HASH={CA}", "leaf", false},
    {"HASH=", "ca", false},

    // A text without "=": part of the CRL's name or the subject.
    {"Issuing", "ca", true},
    {"other ROOT", "plain", true},
    {"Issuing", "leaf", false},
    {"www.EXAMPLE", "leaf", true},
    {"", "ca", false},
    {"", "leaf", false},

    // Yes/no keys in any case; plain has no next update, expired is older
    // than ca of the same issuer, delta competes with no complete CRL.
    {"EXPIRED=yes", "expired", true},
    {"expired=YES", "expired", true},
    {"EXPIRED=no", "expired", false},
    {"EXPIRED=yes", "ca", false},
    {"Expired=No", "ca", true},
    {"EXPIRED=yes", "plain", false},
    {"EXPIRED=no", "plain", true},
    {"SUPERSEDED=yes", "expired", true},
    {"SUPERSEDED=no", "expired", false},
    {"SUPERSEDED=yes", "ca", false},
    {"SUPERSEDED=no", "ca", true},
    {"SUPERSEDED=no", "delta", true},
    {"SUPERSEDED=no", "plain", true},
    {"DELTA=yes", "delta", true},
    {"DELTA=no", "delta", false},
    {"delta=NO", "ca", true},
    {"DELTA=yes", "ca", false},
    // On a certificate they ask about its CRL; without one, neither value.
    {"EXPIRED=yes", "stale", true},
    {"EXPIRED=no", "leaf", true},
    {"EXPIRED=yes", "leaf", false},
    {"SUPERSEDED=yes", "stale", true},
    {"SUPERSEDED=no", "leaf", true},
    {"DELTA=no", "leaf", true},
    {"EXPIRED=yes", "bare", false},
    {"EXPIRED=no", "bare", false},
    {"SUPERSEDED=yes", "bare", false},
    {"SUPERSEDED=no", "bare", false},
    {"DELTA=yes", "bare", false},
    {"DELTA=no", "bare", false},
    // Any other value matches nothing.
    {"EXPIRED=maybe", "ca", false},
    {"EXPIRED=maybe", "expired", false},
    {"EXPIRED=", "expired", false},
    {"DELTA=y", "delta", false},
    {"SUPERSEDED=yes please", "expired", false},

    // Due: the next update lies before now plus the span (ca's is seven
    // days ahead, expired's is past, plain has none); a certificate goes
    // by its CRL.
    {"DUE=6d", "ca", false},
    {"DUE=8d", "ca", true},
    {"due=192H", "ca", true},
    {"DUE=0s", "expired", true},
    {"DUE=0s", "ca", false},
    {"DUE=99999999999999999999d", "ca", true},
    {"DUE=99999999999999999999d", "plain", false},
    {"DUE=8d", "leaf", true},
    {"DUE=6d", "leaf", false},
    {"DUE=8d", "bare", false},
    {"DUE=8", "ca", false},
    {"DUE=8w", "ca", false},
    {"DUE=-8d", "ca", false},
    // Without the issuers' certificates nothing is verified or refuted.
    {"VERIFIED=unknown", "ca", true},
    {"VERIFIED=yes", "ca", false},
    {"VERIFIED=no", "ca", false},
    {"verified=Unknown", "leaf", true},
    {"VERIFIED=unknown", "bare", false},

    // Unknown keys match nothing.
    {"FOO=Example Issuing CA", "ca", false},
    {"=Example", "ca", false},
};

TEST(Patterns, MatchTable)
{
    for (const Case &c : cases) {
        std::string text = expand(c.pattern);
        certlib::Pattern p = certlib::compile_pattern(text.c_str(), fixtures().facts);
        EXPECT_EQ(match_on(p, c.target), c.expected)
            << "pattern \"" << text << "\" on " << c.target;
    }
}

// What the store reports as an unknown pattern; attribute types are known
// or not whatever names the store happens to hold.
TEST(Patterns, UnknownKeysAndValuesAreFlagged)
{
    struct {
        const char *pattern;
        bool unknown;
    } rows[] = {
        {"FOO=bar", true},
        {"=bar", true},
        {"CN =x", true},
        {"CN=x", false},
        {"cn=x", false},
        {"COMMONNAME=x", false},
        {"organizationalUnitName=x", false},
        {"2.5.4.3=x", false},
        // Unregistered types can occur in names, by their dotted text only.
        {"1.3.6.1.4.1.99999.7=x", false},
        {"1.3.6.1.4.1.99999.07=x", true},
        {"1.=x", true},
        // A known key with a value that its key cannot take; an empty
        // substring is no such value, it just matches nothing.
        {"SLOT=x", true},
        {"SLOT=", true},
        {"SLOT=007", false},
        {"serial=zz", true},
        {"SERIAL=", true},
        {"SERIAL=-", true},
        {"SERIAL=-0a:0B", false},
        {"HASH=nothex", true},
        {"HASH=", true},
        {"HASH=1a2B3c4d", false},
        {"HASH=1a2b3c4", true},
        {"HASH=01a2b3c4d", true},
        {"IP=999.1.1.1", true},
        {"IP=", true},
        {"IP=192.0.2.1", false},
        {"IP=2001:db8::1", false},
        {"ISSUER=", false},
        {"SUBJECT=", false},
        {"EMAIL=", false},
        {"CN=", false},
        {"", false},
        {"plain text", false},
        {"EXPIRED=maybe", true},
        {"SUPERSEDED=", true},
        {"DELTA=0", true},
        {"delta=YES", false},
        {"Expired=nO", false},
        {"DUE=36h", false},
        {"DUE=2D", false},
        {"DUE=", true},
        {"DUE=36", true},
        {"DUE=h", true},
        {"DUE=1.5d", true},
        {"DUE= 1d", true},
        {"VERIFIED=No", false},
        {"VERIFIED=maybe", true},
        {"VERIFIED=", true},
    };
    for (const auto &row : rows)
        EXPECT_EQ(certlib::compile_pattern(row.pattern, fixtures().facts).unknown,
                  row.unknown)
            << row.pattern;
}

TEST(Patterns, SelectionCombinesIncludesAndExcludes)
{
    struct {
        std::vector<std::string> includes, excludes;
        bool ca, plain;
    } rows[] = {
        {{}, {}, true, true},
        {{"SLOT=7"}, {}, true, false},
        {{"SLOT=7", "SLOT=12"}, {}, true, true},
        {{}, {"SLOT=12"}, true, false},
        {{"Example"}, {"CN=Example Issuing CA"}, false, false},
        {{""}, {}, false, false},
        {{"FOO=bar"}, {}, false, false},
        {{}, {"FOO=bar"}, true, true},
    };
    Fixtures &f = fixtures();
    for (const auto &row : rows) {
        Spec spec(row.includes, row.excludes);
        certlib::Selection s = certlib::compile_selection(spec.get(), f.facts);
        EXPECT_EQ(certlib::selects(s, f.ca->entry), row.ca);
        EXPECT_EQ(certlib::selects(s, f.plain->entry), row.plain);
    }
    certlib::Selection everything = certlib::compile_selection(nullptr, f.facts);
    EXPECT_TRUE(certlib::selects(everything, f.bare->entry));
}

} // namespace
