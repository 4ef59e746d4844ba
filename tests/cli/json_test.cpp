// --json: one JSON object per listed CRL and line, for scripts.
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <rapidjson/document.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/cli/json_fields.h"
#include "tests/support/hang_guard.h"
#include "tests/support/http_server.h"
#include "tests/support/material.h"
#include "tests/support/run.h"

namespace {

using cli_test::field;
using cli_test::parse;
namespace fs = std::filesystem;

// Runs revstore with --json against temporary stores and compares the printed objects with values
// the tests work out themselves. The helpers split the output into lines and recompute digests and
// issuer hashes with OpenSSL, so expected values do not come from the program under test. The
// JsonListing fixture fills five slots, and its tests check listing fields, verbose entries and
// selection; a separate test covers key identifiers, distribution points and indirect entries. The
// last test reads the field lists out of the manual page and holds listing, entry and refresh
// objects to them, so the page and the output have to change together.
std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
        lines.push_back(text.substr(start, nl - start));
    EXPECT_EQ(start, text.size()) << "the output does not end in a line end";
    return lines;
}

// Digest of the DER as lowercase hex, the form in which the listing's sha256 field is compared.
std::string sha256_hex(const ts::Bytes &bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    std::string hex;
    // Two hex digits and the terminating NUL; %02x keeps a leading zero, so byte 0x0a adds "0a"
    // and not "a".
    char pair[3];
    for (unsigned i = 0; i < length; i++) {
        std::snprintf(pair, sizeof pair, "%02x", digest[i]);
        hex += pair;
    }
    return hex;
}

// Works out the issuer's name hash from the CRL itself, as eight hex digits padded with zeros. The
// DER must parse, since the result of d2i_X509_CRL is used directly.
std::string issuer_hash(const ts::Bytes &der)
{
    // d2i_X509_CRL moves the pointer it is given past what it read, hence a separate variable.
    const unsigned char *p = reinterpret_cast<const unsigned char *>(der.data());
    X509_CRL *crl = d2i_X509_CRL(nullptr, &p, static_cast<long>(der.size()));
    char text[16];
    // X509_CRL_get_issuer returns a pointer into the CRL, so the hash has to be taken before the
    // CRL is freed.
    std::snprintf(text, sizeof text, "%08lx", X509_NAME_hash_ex(X509_CRL_get_issuer(crl),
                                                                nullptr, nullptr, nullptr));
    X509_CRL_free(crl);
    return text;
}

const ts::Name ca = {{"O", "Example Org"}, {"CN", "Example CA"}};
// The text form of the name above, with its parts in the same order. The two must change together,
// as the tests compare printed issuers with this string.
const char ca_text[] = "O=Example Org, CN=Example CA";

// A store with one CA certificate and five CRLs, each in a state of its own: current, superseded,
// delta, wrongly signed and expired. The DER of each is kept so that tests can recompute hashes or
// write the CRLs to files. GoogleTest builds a new fixture for each test, so changes to the store
// do not carry over.
struct JsonListing : ::testing::Test {
    ts::TempStore store;
    ts::Bytes full, older, delta, forged, expired;

    void SetUp() override
    {
        ts::CertSpec cert;
        cert.subject = ca;
        // With this certificate stored, CRLs issued by ca can be checked: the listing tests expect
        // "yes" or "no" for them, and "unknown" only for the CRL of another issuer.
        store.put_cert("ca.pem", ts::to_pem(ts::make_cert_der(cert), "CERTIFICATE"));

        ts::CrlSpec spec;
        spec.issuer = ca;
        spec.this_update = ts::utc(2026, 12, 1, 8);
        spec.next_update = ts::utc(2099, 1, 1);
        // Hex 01 followed by ten zero bytes is 2 to the power 80, or 1208925819614629174706176 in
        // decimal.
        spec.crl_number_hex = "0100000000000000000000";  // past 64 bits
        ts::Revoked a;
        a.serial_hex = "0A1B2C";
        a.date = ts::utc(2026, 11, 3, 12, 30);
        a.reason = 1;
        a.invalidity = ts::utc(2026, 11, 2);
        ts::Revoked b;
        // A negative serial number with a leading zero; the verbose listing is expected to print
        // it as "-5".
        b.serial_hex = "-05";
        b.date = ts::utc(2026, 11, 4);
        b.reason = 6;
        b.hold_oid = "1.2.840.10040.2.2";
        ts::Revoked c;
        c.serial_hex = "FF";
        c.date = ts::utc(2026, 11, 5);
        spec.revoked = {a, b, c};
        full = ts::make_crl_der(spec);

        // The same spec is changed step by step, so what is not set again carries over: the 2099
        // next update holds for older and delta too, and both have no entries. Number 5 lies below
        // that of full, which is what makes older superseded.
        spec.revoked.clear();
        spec.crl_number_hex = "05";
        spec.this_update = ts::utc(2026, 11, 1);
        older = ts::make_crl_der(spec);

        // One above the number of full, with full's own number as the delta's base. The delta
        // keeps older's this-update time, yet is expected to be neither superseded nor to
        // supersede full.
        spec.crl_number_hex = "0100000000000000000001";
        spec.delta_hex = "0100000000000000000000";
        delta = ts::make_crl_der(spec);

        ts::CrlSpec other;
        other.issuer = ca;
        // Names the CA as issuer but signs with another key, so the certificate is found and the
        // signature fails: verified is "no". It has neither a number nor a next update, which
        // gives the null cases.
        other.signer = ts::key(ts::KeyType::ec, 4);
        other.no_next_update = true;
        forged = ts::make_crl_der(other);

        ts::CrlSpec late;
        // No stored certificate has this name, so verified is "unknown". The quotes and the escape
        // character test two layers of escaping, that of the name and that of JSON.
        late.issuer = {{"CN", "Lonely \"CA\"\x1b"}};
        late.this_update = ts::utc(2020, 1, 1);
        late.next_update = ts::utc(2020, 2, 1);
        expired = ts::make_crl_der(late);

        // The slot order is that of the rows in OneObjectPerCrlWithEveryField, which uses the row
        // index as the expected slot.
        store.put_crl("0", full);
        store.put_crl("1", older);
        store.put_crl("2", delta);
        store.put_crl("3", forged);
        store.put_crl("4", expired);
    }
};

TEST_F(JsonListing, OneObjectPerCrlWithEveryField)
{
    ts::Result r = ts::run(store, {"--json", "-l"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    std::vector<std::string> lines = lines_of(r.out);
    // Must stop the test on a mismatch, because the loop below indexes rows by line number.
    ASSERT_EQ(lines.size(), 5u);

    // Expected fields as text, in the form field() returns. A number past 64 bits passes only if
    // it is printed as a JSON string: rapidjson would read bare digits of that size as a double,
    // for which field() gives "<other>".
    struct Row {
        const ts::Bytes *der;
        std::string issuer, this_update, next_update, crl_number, delta_base, entries,
            verified, superseded, expired;
    } rows[] = {
        {&full, ca_text, "2026-12-01T08:00:00Z", "2099-01-01T00:00:00Z",
         "1208925819614629174706176", "null", "3", "yes", "false", "false"},
        {&older, ca_text, "2026-11-01T00:00:00Z", "2099-01-01T00:00:00Z", "5", "null", "0",
         "yes", "true", "false"},
        {&delta, ca_text, "2026-11-01T00:00:00Z", "2099-01-01T00:00:00Z",
         "1208925819614629174706177", "1208925819614629174706176", "0", "yes", "false",
         "false"},
        {&forged, ca_text, "<any>", "null", "null", "null", "0", "no", "false", "false"},
        {&expired, "CN=Lonely \\\"CA\\\"\\1B", "2020-01-01T00:00:00Z", "2020-02-01T00:00:00Z",
         "null", "null", "0", "unknown", "false", "true"},
    };
    for (size_t i = 0; i < lines.size(); i++) {
        SCOPED_TRACE(lines[i]);
        rapidjson::Document d = parse(lines[i]);
        const Row &row = rows[i];
        EXPECT_EQ(field(d, "slot"), std::to_string(i));
        EXPECT_EQ(field(d, "issuer"), row.issuer);
        EXPECT_EQ(field(d, "issuer_hash"), issuer_hash(*row.der));
        // The forged CRL's spec leaves this_update at its default, so there is no fixed value to
        // compare.
        if (row.this_update != "<any>") {
            EXPECT_EQ(field(d, "this_update"), row.this_update);
        }
        EXPECT_EQ(field(d, "next_update"), row.next_update);
        EXPECT_EQ(field(d, "crl_number"), row.crl_number);
        EXPECT_EQ(field(d, "delta_base"), row.delta_base);
        EXPECT_EQ(field(d, "entries"), row.entries);
        EXPECT_EQ(field(d, "verified"), row.verified);
        EXPECT_EQ(field(d, "superseded"), row.superseded);
        EXPECT_EQ(field(d, "expired"), row.expired);
        EXPECT_EQ(field(d, "sha256"), sha256_hex(*row.der));
        // Without -v the member is absent altogether, not null or an empty array.
        EXPECT_EQ(field(d, "revoked"), "<missing>");
        for (const char *key : {"aki", "idp", "idp_only", "idp_reasons"})
            EXPECT_EQ(field(d, key), "null") << key;
        EXPECT_EQ(field(d, "indirect"), "false");
    }
}

TEST_F(JsonListing, VerboseAddsTheEntriesInTheirOrder)
{
    ts::Result r = ts::run(store, {"--json", "-v", "-l", "0"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    std::vector<std::string> lines = lines_of(r.out);
    ASSERT_EQ(lines.size(), 1u);
    rapidjson::Document d = parse(lines[0]);
    // Checked first because rapidjson asserts when operator[] is given a name that is not there.
    ASSERT_TRUE(d.HasMember("revoked") && d["revoked"].IsArray());
    const auto &revoked = d["revoked"];
    // Serials are expected in lowercase hex without leading zeros, so 0A1B2C becomes "a1b2c". A
    // reason, invalidity date or hold instruction that the entry lacks is expected as null.
    struct Entry {
        std::string serial, date, reason, invalidity_date, hold;
    } expected[] = {
        {"a1b2c", "2026-11-03T12:30:00Z", "KeyCompromise", "2026-11-02T00:00:00Z", "null"},
        {"-5", "2026-11-04T00:00:00Z", "CertificateHold", "null", "1.2.840.10040.2.2"},
        {"ff", "2026-11-05T00:00:00Z", "null", "null", "null"},
    };
    ASSERT_EQ(revoked.Size(), 3u);
    EXPECT_EQ(field(d, "entries"), "3");
    for (rapidjson::SizeType i = 0; i < revoked.Size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(field(revoked[i], "serial"), expected[i].serial);
        EXPECT_EQ(field(revoked[i], "date"), expected[i].date);
        EXPECT_EQ(field(revoked[i], "reason"), expected[i].reason);
        EXPECT_EQ(field(revoked[i], "invalidity_date"), expected[i].invalidity_date);
        EXPECT_EQ(field(revoked[i], "hold"), expected[i].hold);
    }
}

// GeneralNames of one directory name, as the certificate issuer entry
// extension holds them.
ts::Bytes directory_names(const char *cn)
{
    X509_NAME *name = X509_NAME_new();
    // The first -1 has OpenSSL measure the string, the second appends the entry at the end, and 0
    // starts a new relative name.
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char *>(cn), -1, -1, 0);
    GENERAL_NAMES *names = sk_GENERAL_NAME_new_null();
    GENERAL_NAME *gn = GENERAL_NAME_new();
    // Ownership moves with each step: gn takes over name, and names takes over gn.
    // GENERAL_NAMES_free below therefore releases all three, and freeing name or gn as well would
    // be a double free.
    GENERAL_NAME_set0_value(gn, GEN_DIRNAME, name);
    sk_GENERAL_NAME_push(names, gn);
    // A null pointer makes i2d_GENERAL_NAMES allocate the buffer itself, which is why it is
    // released with OPENSSL_free.
    unsigned char *der = nullptr;
    const int length = i2d_GENERAL_NAMES(names, &der);
    ts::Bytes out(reinterpret_cast<const char *>(der), static_cast<size_t>(length));
    OPENSSL_free(der);
    GENERAL_NAMES_free(names);
    return out;
}

// Where a CRL's scope shows: its authority key identifier and issuing
// distribution point, and in an indirect CRL each entry's issuer, which
// holds for the entries after it until another is named.
TEST(JsonScope, AuthorityKeyAndIssuingDistributionPoint)
{
    ts::TempStore store;
    ts::CrlSpec spec;
    spec.issuer = ca;
    // The length is given because the identifier holds a zero byte; without it the string would
    // end after two bytes.
    spec.authority_key_id = std::string("\x0a\xbc\x00\xff", 4);
    // Two URLs, then the scope flags and reason bits. They show below as idp_only "ca", indirect
    // "true" and the reasons KeyCompromise and AACompromise, in that order.
    spec.idp = ts::IdpSpec{{"http://crl.example/3.crl", "ldap://crl.example/cn=3"},
                           false, true, false, true, 0x40 | 0x8000};
    ts::Revoked own, other, carried;
    own.serial_hex = "01";
    other.serial_hex = "02";
    other.extra = {{"2.5.29.29", true, directory_names("Other CA")}};
    carried.serial_hex = "03";
    spec.revoked = {own, other, carried};
    store.put_crl("0", ts::make_crl_der(spec));

    ts::Result r = ts::run(store, {"--json", "-v", "-l"});
    EXPECT_EQ(r.err, "");
    ASSERT_EQ(lines_of(r.out).size(), 1u);
    // Parse copies strings into the document, so d stays valid after the temporary vector of lines
    // is gone.
    rapidjson::Document d = parse(lines_of(r.out)[0]);
    EXPECT_EQ(field(d, "aki"), "0abc00ff");
    ASSERT_TRUE(d["idp"].IsArray());
    ASSERT_EQ(d["idp"].Size(), 2u);
    EXPECT_STREQ(d["idp"][0].GetString(), "http://crl.example/3.crl");
    EXPECT_STREQ(d["idp"][1].GetString(), "ldap://crl.example/cn=3");
    EXPECT_EQ(field(d, "idp_only"), "ca");
    ASSERT_TRUE(d["idp_reasons"].IsArray());
    ASSERT_EQ(d["idp_reasons"].Size(), 2u);
    EXPECT_STREQ(d["idp_reasons"][0].GetString(), "KeyCompromise");
    EXPECT_STREQ(d["idp_reasons"][1].GetString(), "AACompromise");
    EXPECT_EQ(field(d, "indirect"), "true");
    const auto &revoked = d["revoked"];
    ASSERT_EQ(revoked.Size(), 3u);
    EXPECT_EQ(field(revoked[0], "certificate_issuer"), ca_text);
    EXPECT_EQ(field(revoked[1], "certificate_issuer"), "CN=Other CA");
    EXPECT_EQ(field(revoked[2], "certificate_issuer"), "CN=Other CA");

    // The keys select by the same.
    for (const char *pattern : {"AKI=0A:BC:00:FF", "aki=0abc00ff", "IDP=CRL.example/3",
                                "IDP=cn=3"})
        EXPECT_EQ(ts::run(store, {"-l", pattern}).out, "0 ) CRL: " + std::string(ca_text) + "\n")
            << pattern;
    // A key identifier has to match whole, so its first three bytes select nothing, while IDP
    // takes any part of a URL. A valid pattern without a match gives status 1.
    for (const char *pattern : {"AKI=0abc00", "IDP=4.crl"})
        EXPECT_EQ(ts::run(store, {"-l", pattern}).status, 1) << pattern;
    // An odd number of digits, characters that are not hex and an empty value are refused as
    // patterns, which is different from matching nothing.
    for (const char *pattern : {"AKI=0abc0", "AKI=xy", "AKI="}) {
        r = ts::run(store, {"-l", pattern});
        EXPECT_EQ(r.err, "certlib: unknown pattern: " + std::string(pattern) + "\n");
    }
}

// The same selection and status as the text listing, through certificates
// and for the CRLs of a file too.
TEST_F(JsonListing, SelectsAsTheTextListingDoes)
{
    // Arguments put after --json -l, the slots expected in output order, and the exit status. A
    // selection that matches nothing gives status 1 with no lines and no error text.
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> slots;
        int status;
    } cases[] = {
        {{"SUPERSEDED=yes"}, {"1"}, 0},
        {{"VERIFIED=no"}, {"3"}, 0},
        {{"EXPIRED=yes"}, {"4"}, 0},
        {{"CN=Nobody"}, {}, 1},
        {{"-i", ts::temp_file(ts::to_pem(older, "X509 CRL") + ts::to_pem(full, "X509 CRL"),
                              "bundle.pem")
                    .string()},
         {"bundle.pem:1", "bundle.pem:2"},
         0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args[0]);
        std::vector<std::string> args = {"--json", "-l"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ts::Result r = ts::run(store, args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, "");
        std::vector<std::string> slots;
        for (const std::string &line : lines_of(r.out)) {
            std::string slot = field(parse(line), "slot");
            // CRLs from a file have the path in their slot, so only the part after the last slash
            // is kept, such as "bundle.pem:1". For a plain slot rfind returns npos, and npos + 1
            // wraps to 0, which keeps the whole string.
            slots.push_back(slot.substr(slot.rfind('/') + 1));
        }
        EXPECT_EQ(slots, c.slots);
    }
    // The file's CRLs are judged beside the stored ones.
    ts::Result r = ts::run(store, {"--json", "-l", "-i", ts::temp_file(older).string()});
    ASSERT_EQ(lines_of(r.out).size(), 1u);
    rapidjson::Document d = parse(lines_of(r.out)[0]);
    // The file holds only older, so this verdict has to come from full in the store, and the
    // verification from the stored certificate.
    EXPECT_EQ(field(d, "superseded"), "true");
    EXPECT_EQ(field(d, "verified"), "yes");
    // Listing a file must not import it: the store still has just its five slots.
    EXPECT_EQ(store.slots(), (std::vector<std::string>{"0", "1", "2", "3", "4"}));
}

// The manual's JSON section: for each kind of object (the first word of
// its heading), the fields in their order, each with the JSON types it may
// take ("string or null") and whether it is there only at times.
struct DocumentedField {
    std::string name;
    // The alternatives in the manual's wording, such as "string" and "null"; has_type must know
    // each of them.
    std::vector<std::string> types;
    // Set when the manual's line has a remark after a semicolon within the parentheses.
    bool sometimes = false;
};
using Documented = std::map<std::string, std::vector<DocumentedField>>;

// Reads the manual's source line by line and collects the fields under the current subheading. A
// page that cannot be opened gives an empty map, which the caller's check on the number of kinds
// catches.
Documented documented_json()
{
    std::ifstream in(REVSTORE_SOURCE_DIR "/revstore.1");
    Documented kinds;
    std::string kind;
    bool inside = false;
    // Groups are the name, the types up to a semicolon or the closing parenthesis, and the
    // optional remark. The raw string needs its "re" delimiter because the pattern itself contains
    // a parenthesis followed by a quote.
    const std::regex field_line(R"re(^\.BR ([a-z_0-9]+) " \(([^;)]*)(;[^)]*)?\)"$)re");
    for (std::string line; std::getline(in, line);) {
        // Each section heading sets the flag anew, so the next .SH after JSON ends the part that
        // is read.
        if (line.starts_with(".SH"))
            inside = line == ".SH JSON";
        if (!inside)
            continue;
        // The word after ".SS " up to the next space: ".SS Listing objects" would give "Listing".
        // For a heading of one word the length becomes very large, and substr stops at the end of
        // the line.
        if (line.starts_with(".SS "))
            kind = line.substr(4, line.find(' ', 4) - 4);
        std::smatch m;
        if (!std::regex_match(line, m, field_line))
            continue;
        DocumentedField f{m[1], {}, m[3].matched};
        std::string types = m[2];
        // Splits at " or ", four characters long. For "string or null" the first find gives 6, so
        // "string" is taken, at becomes 10, and the rest, "null", ends the loop.
        for (size_t at = 0;;) {
            const size_t or_at = types.find(" or ", at);
            f.types.push_back(types.substr(at, or_at - at));
            if (or_at == std::string::npos)
                break;
            at = or_at + 4;
        }
        kinds[kind].push_back(f);
    }
    return kinds;
}

bool has_type(const rapidjson::Value &v, const std::string &type)
{
    // IsArray comes first because Begin and End are valid only on arrays. An empty array passes
    // for either element type.
    auto all = [&](auto is) {
        return v.IsArray() && std::all_of(v.Begin(), v.End(), is);
    };
    if (type == "string")
        return v.IsString();
    if (type == "number")
        return v.IsNumber();
    if (type == "boolean")
        return v.IsBool();
    if (type == "null")
        return v.IsNull();
    if (type == "array of strings")
        return all([](const rapidjson::Value &e) { return e.IsString(); });
    if (type == "array of objects")
        return all([](const rapidjson::Value &e) { return e.IsObject(); });
    // A new wording in the manual fails here until a branch is added for it, and is not quietly
    // accepted.
    ADD_FAILURE() << "a type the test does not know: " << type;
    return false;
}

// Every member of the object is documented, in the manual's order, with
// a type that the manual gives it; every field the manual does not call
// occasional is there.
void expect_documented(const rapidjson::Value &object, const std::vector<DocumentedField> &fields,
                       const std::string &line)
{
    ASSERT_TRUE(object.IsObject()) << line;
    // Walks the object and the manual's list side by side, moving on in the object only when names
    // match. With fields a, b and c, where b is occasional, an object of a and c passes: b is
    // skipped while member waits at c.
    auto member = object.MemberBegin();
    for (const DocumentedField &f : fields) {
        if (member == object.MemberEnd() || member->name.GetString() != f.name) {
            EXPECT_TRUE(f.sometimes) << f.name << " is missing: " << line;
            continue;
        }
        EXPECT_TRUE(std::any_of(f.types.begin(), f.types.end(),
                                [&](const std::string &t) { return has_type(member->value, t); }))
            << f.name << " has another type: " << line;
        ++member;
    }
    // A member that is undocumented or out of place is not stepped over, so the walk stays on it
    // and this message names it.
    EXPECT_TRUE(member == object.MemberEnd())
        << (member == object.MemberEnd() ? "" : member->name.GetString())
        << " is not documented, or out of order: " << line;
}

TEST(JsonTypes, EveryObjectAsTheManualDocumentsIt)
{
    ts::HangGuard guard(std::chrono::minutes(1));
    const Documented doc = documented_json();
    ASSERT_EQ(doc.size(), 5u);
    const std::vector<DocumentedField> &listing = doc.at("Listing"),
                                       &entry = doc.at("Revoked"), &refresh = doc.at("Refresh");
    EXPECT_EQ(listing.size(), 21u);
    EXPECT_EQ(entry.size(), 6u);
    EXPECT_EQ(refresh.size(), 11u);

    // CRLs with and without what each field shows.
    ts::LoopbackServer www;
    ts::TempStore store;
    ts::CertSpec cert;
    cert.subject = ca;
    cert.crl_urls = {www.url("ca.crl"), www.url("missing.crl"),
                     "file://" + (www.dir() / "none.crl").string()};
    store.put_cert("ca.pem", ts::to_pem(ts::make_cert_der(cert), "CERTIFICATE"));
    ts::CrlSpec spec;
    spec.issuer = ca;
    spec.crl_number_hex = "07";
    spec.authority_key_id = std::string("\x0a\xbc", 2);
    // Named by the certificate too: fetched once.
    spec.idp = ts::IdpSpec{{www.url("ca.crl")}, false, false, false, true, 0x40};
    spec.revoked = {{.serial_hex = "01", .reason = 1, .invalidity = ts::utc(2026, 1, 1)},
                    {.serial_hex = "02", .hold_oid = "1.2.840.10040.2.2"}};
    const ts::Bytes rich = ts::make_crl_der(spec);
    ts::CrlSpec plain;
    plain.issuer = ca;
    plain.no_next_update = true;
    plain.revoked = {{.serial_hex = "03"}};
    const ts::Bytes bare = ts::make_crl_der(plain);
    ts::CrlSpec numbered;
    numbered.issuer = ca;
    numbered.crl_number_hex = "02";
    numbered.this_update = std::time(nullptr) - 600;
    store.put_crl("0", rich);
    store.put_crl("1", bare);
    const fs::path bundle = ts::temp_file(ts::to_pem(rich, "X509 CRL") + ts::to_pem(bare, "X509 CRL"),
                                          "bundle.pem");
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"--json", "-l"}, {"--json", "-v", "-l"},
          {"--json", "-v", "-l", "-i", bundle.string()}}) {
        ts::Result r = ts::run(store, args);
        EXPECT_EQ(r.status, 0) << r.err;
        const std::vector<std::string> lines = lines_of(r.out);
        EXPECT_EQ(lines.size(), 2u);
        for (const std::string &line : lines) {
            rapidjson::Document d = parse(line);
            expect_documented(d, listing, line);
            if (d.HasMember("revoked"))
                for (const rapidjson::Value &e : d["revoked"].GetArray())
                    expect_documented(e, entry, line);
        }
    }

    // Stored, older, failed with an HTTP answer and without one.
    auto refreshed = [&]() {
        ts::Result r = ts::run(store, {"--refresh", "--json", "--timeout=10", "--tolerance=0"}, "",
                               {{"no_proxy", "*"}});
        std::map<std::string, rapidjson::Document> by_url;
        for (const std::string &line : lines_of(r.out)) {
            rapidjson::Document d = parse(line);
            expect_documented(d, refresh, line);
            by_url[field(d, "url")].CopyFrom(d, by_url[field(d, "url")].GetAllocator());
        }
        EXPECT_EQ(by_url.size(), 3u) << r.out;
        return by_url;
    };
    www.put("ca.crl", ts::make_crl_der(numbered));
    std::map<std::string, rapidjson::Document> seen = refreshed();
    const rapidjson::Value &stored = seen[www.url("ca.crl")];
    EXPECT_EQ(field(stored, "result"), "stored");
    EXPECT_EQ(field(stored, "slot"), "2");
    EXPECT_EQ(field(stored, "http_status"), "200");
    EXPECT_EQ(field(stored, "issuer"), ca_text);
    EXPECT_EQ(field(stored, "crl_number"), "2");
    EXPECT_EQ(field(stored, "next_update").size(), 20u);
    const rapidjson::Value &missing = seen[www.url("missing.crl")];
    EXPECT_EQ(field(missing, "result"), "failed");
    EXPECT_EQ(field(missing, "http_status"), "404");
    EXPECT_EQ(field(missing, "issuer"), "null");
    const rapidjson::Value &no_file = seen["file://" + (www.dir() / "none.crl").string()];
    EXPECT_EQ(field(no_file, "result"), "failed");
    EXPECT_EQ(field(no_file, "http_status"), "null");

    numbered.crl_number_hex = "01";
    numbered.this_update -= 60;
    www.put("ca.crl", ts::make_crl_der(numbered));
    seen = refreshed();
    const rapidjson::Value &older = seen[www.url("ca.crl")];
    EXPECT_EQ(field(older, "result"), "older");
    EXPECT_EQ(field(older, "slot"), "null");
    EXPECT_EQ(field(older, "crl_number"), "1");
}

// What -e -o and --export-hashed say of their files, as documented: a
// first run that writes, a second that finds them right, and an export
// that removes what it wrote before.
TEST(JsonTypes, WritesSayWhatTheyChanged)
{
    const Documented doc = documented_json();
    const std::vector<DocumentedField> &output = doc.at("Output"), &hashed = doc.at("Hashed");
    ts::TempStore store;
    ts::CrlSpec spec;
    spec.issuer = ca;
    store.put_crl("0", ts::make_crl_der(spec));
    spec.issuer = {{"CN", "Other CA"}};
    store.put_crl("1", ts::make_crl_der(spec));
    const std::string file = (store.root() / "crls.pem").string();
    const std::string dir = (store.root() / "hashed").string();
    const struct {
        std::vector<std::string> args;
        const std::vector<DocumentedField> &fields;
        std::vector<std::string> expected;  // field: value
    } cases[] = {
        {{"-e", "-o", file, "0"}, output, {"changed: true"}},
        {{"-e", "-o", file, "0"}, output, {"changed: false"}},
        {{"--export-hashed", dir}, hashed, {"changed: true", "written: 2", "removed: 0"}},
        {{"--export-hashed", dir}, hashed, {"changed: false", "unchanged: 2", "written: 0"}},
        {{"--export-hashed", dir, "1"}, hashed,
         {"changed: true", "unchanged: 1", "written: 0", "removed: 1"}},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), "--json");
        ts::Result r = ts::run(store, args);
        SCOPED_TRACE(r.out);
        EXPECT_EQ(r.status, 0) << r.err;
        const std::vector<std::string> lines = lines_of(r.out);
        ASSERT_EQ(lines.size(), 1u);
        rapidjson::Document d = parse(lines[0]);
        expect_documented(d, c.fields, lines[0]);
        for (const std::string &want : c.expected) {
            const std::string name = want.substr(0, want.find(':'));
            const std::string value = want.substr(want.find(':') + 2);
            if (d[name.c_str()].IsArray())
                EXPECT_EQ(std::to_string(d[name.c_str()].Size()), value) << name;
            else
                EXPECT_EQ(field(d, name.c_str()), value) << name;
        }
    }
}

} // namespace

namespace {

std::string file_bytes(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string without_space(const std::string &text)
{
    std::string out;
    std::copy_if(text.begin(), text.end(), std::back_inserter(out),
                 [](char c) { return c != ' ' && c != '\n'; });
    return out;
}

} // namespace

// A serial longer than RFC 5280 allows is still a CRL's: the JSON report
// gives the digits and sign that the text report prints, on both sides of
// the room that the common serials take.
TEST(JsonSerials, EverySerialAsTheTextReportPrintsIt)
{
    const std::string ff64(128, 'f'), ab65 = "ab" + std::string(128, 'c');
    const std::string serials[] = {
        "7f",       "-5",       std::string(40, '9'), ff64, "-" + ff64,
        ab65,       "-" + ab65, "-" + ab65 + "01",
    };
    ts::TempStore store;
    ts::CrlSpec spec;
    spec.issuer = {{"CN", "Serial CA"}};
    for (const std::string &serial : serials) {
        ts::Revoked r;
        r.serial_hex = serial;
        spec.revoked.push_back(r);
    }
    store.put_crl("0", ts::make_crl_der(spec));

    const ts::Result json = ts::run(store, {"--json", "-v", "-l"});
    const ts::Result text = ts::run(store, {"-v", "-l"});
    ASSERT_EQ(json.status, 0);
    EXPECT_EQ(json.err, "");
    ASSERT_EQ(text.status, 0);
    rapidjson::Document d = parse(json.out);
    ASSERT_TRUE(d.HasMember("revoked") && d["revoked"].IsArray());
    const auto &revoked = d["revoked"];
    ASSERT_EQ(revoked.Size(), std::size(serials));
    const std::string report = without_space(text.out);
    for (rapidjson::SizeType i = 0; i < revoked.Size(); i++) {
        SCOPED_TRACE(serials[i]);
        EXPECT_EQ(field(revoked[i], "serial"), serials[i]);
        EXPECT_NE(report.find("SerialNumber=" + serials[i] + "RevocationDate="),
                  std::string::npos);
    }
}

// The CRL that a fuzzer found: its third entry's serial, negative and of
// 66 bytes, once ended the JSON report with "Out of memory.".
TEST(JsonSerials, TheFuzzersNegativeSerialOfSixtySixBytes)
{
    ts::TempStore store;
    store.put_crl("0", file_bytes(fs::path(REVSTORE_SOURCE_DIR) /
                                  "fuzz/corpus/crl_report/long-negative-serial.der"));
    const ts::Result r = ts::run(store, {"--json", "-v", "-l"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    rapidjson::Document d = parse(r.out);
    ASSERT_TRUE(d.HasMember("revoked") && d["revoked"].IsArray());
    ASSERT_EQ(d["revoked"].Size(), 3u);
    EXPECT_EQ(field(d["revoked"][1], "serial"),
              "-4e8f2cdc9cececdcfcfcfcfcfcfcfa5cfbecff2f9fcaae2eafefe00fbfcf5fef9cfecf9fcaae"
              "2e2fefe00fbf6f9f8d579b731c7fdfdcfe4f9fcaae2eafefe00fbef");
    EXPECT_EQ(field(d["revoked"][2], "serial"), "c0ffee00112233445566778899aabbccddeeff01");
}
