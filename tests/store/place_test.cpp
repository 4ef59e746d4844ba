// What a run that fetches CRLs asks the store: whether a new CRL is older
// than a stored one of its scope, and which CAs are left without a CRL.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/store/helpers.h"

namespace {

using namespace store_test;

// Builds small stores from generated certificates and CRLs and checks two answers of the library:
// how a new CRL stands to the stored ones, and which CAs still want one. Certificates are written
// to a temporary directory for init to read, while the CRLs are only decoded in memory and passed
// as an array of entries. Init therefore comes before either question, because CRLs are verified
// or refuted by the store's certificates. The decoded CRLs own what the entries point at and must
// outlive every use of them.
ts::Name name_of(const std::string &cn) { return {{"O", "Example Org"}, {"CN", cn}}; }

// A CRL of the CA, signed by its key of that kind.
ts::Bytes crl_of(const std::string &cn, int key, const char *number, int hour,
                 std::optional<std::string> aki = std::nullopt, const char *point = nullptr)
{
    ts::CrlSpec spec;
    // A point limits the CRL to that one distribution point, which matters for coverage: a
    // certificate that names no such point is not answered by it. Null leaves the extension out.
    if (point) {
        spec.idp = ts::IdpSpec{};
        spec.idp->urls = {point};
    }
    spec.issuer = name_of(cn);
    spec.signer = ts::key(ts::KeyType::ec, key);
    spec.crl_number_hex = number;
    // Every CRL made here is of the same day and runs to 2099, so the hour alone sets its age and
    // none expires under the tests.
    spec.this_update = ts::utc(2025, 1, 1, hour);
    spec.next_update = ts::utc(2099, 1, 1);
    // Without an identifier the CRL does not say which of a CA's keys signed it, and only the
    // signature can tell.
    spec.authority_key_id = aki;
    return ts::make_crl_der(spec);
}

std::vector<crl_entry *> entries_of(const std::vector<std::unique_ptr<DecodedCrl>> &crls)
{
    // The pointers keep the order of the CRLs and borrow from them. Each DecodedCrl sits on the
    // heap, so growth of the owning vector does not move an entry, but destroying that vector
    // leaves these dangling.
    std::vector<crl_entry *> entries;
    for (const auto &c : crls)
        entries.push_back(&c->entry);
    return entries;
}

// The store opened with the certificate of "A CA" alone; certlib_init's
// result.
int init_with_a_ca(const OpenStore &store)
{
    ts::CertSpec ca;
    // Key and signer stay at the defaults of CertSpec. The tests count on that being key 0, the
    // one that signs the CRLs meant to count; a CRL signed with key 4 is then refuted.
    ca.subject = name_of("A CA");
    store.dir().put_cert("a.pem", ts::to_pem(ts::make_cert_der(ca), "CERTIFICATE"));
    return store.init();
}

TEST(Place, AnOlderCrlIsToldFromAnEqualOne)
{
    OpenStore store;
    ASSERT_EQ(init_with_a_ca(store), 0);
    // The CRL to compare with is number 03 of 05:00. The number decides first: 02 of 09:00 is
    // older despite its later hour. With equal numbers this-update decides, so 03 of 01:00 is
    // older and 03 of 05:00 merely up to date.
    struct Case {
        const char *what;
        const char *number;
        int hour;
        bool up_to_date, older;
        // One at most, for slot 0; the CRLs in slots 1 and 2 are not replaced by any row.
        size_t superseded;
    } cases[] = {
        {"newer", "05", 9, false, false, 1},
        {"as new", "03", 5, true, false, 0},
        {"a lower number", "02", 9, true, true, 0},
        {"the same number, an earlier this-update", "03", 1, true, true, 0},
    };
    std::vector<std::unique_ptr<DecodedCrl>> stored;
    stored.push_back(decode_crl(crl_of("A CA", 0, "03", 5), "0"));
    // Another issuer's newer CRL does not count, nor a "newer" one that the
    // CA's certificate refutes.
    stored.push_back(decode_crl(crl_of("B CA", 1, "09", 9), "1"));
    // Number 09 is above that of every new CRL in the table, so if this one counted, the "newer"
    // row with 05 would come out as older.
    stored.push_back(decode_crl(crl_of("A CA", 4, "09", 9), "2"));
    std::vector<crl_entry *> entries = entries_of(stored);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The new CRL is not among the entries, as it is not stored yet; its slot is empty.
        auto fresh = decode_crl(crl_of("A CA", 0, c.number, c.hour), "");
        const certlib_placement p = certlib_place_crl(fresh->entry, entries.data(), entries.size());
        EXPECT_EQ(p.up_to_date, c.up_to_date);
        EXPECT_EQ(p.older, c.older);
        EXPECT_EQ(p.superseded.size(), c.superseded);
    }
}

// What a new CRL replaces and whether it is up to date, as SUPERSEDED= would
// call the CRLs with it stored: older CRLs of its scope whether or not
// another stored one superseded them already, the delta CRLs up to its
// number, and never a CRL issued ahead of now.
TEST(Place, ItReplacesWhatTheRuleCallsSuperseded)
{
    OpenStore store;
    ASSERT_EQ(init_with_a_ca(store), 0);
    // number, hour of 2025-01-01 (or of 2098-01-01 when ahead), delta base.
    struct Crl {
        const char *number;
        int hour;
        // Null makes a complete CRL; otherwise this is the number of the complete CRL that the
        // delta builds on.
        const char *base = nullptr;
        // Such a CRL is dated 2098, still before its next update in 2099, so it is not yet issued
        // rather than malformed.
        bool ahead = false;
    };
    auto make = [](const Crl &c) {
        ts::CrlSpec spec;
        spec.issuer = name_of("A CA");
        spec.signer = ts::key(ts::KeyType::ec, 0);
        spec.crl_number_hex = c.number;
        spec.delta_hex = c.base ? std::optional<std::string>(c.base) : std::nullopt;
        spec.this_update = c.ahead ? ts::utc(2098, 1, 1, c.hour) : ts::utc(2025, 1, 1, c.hour);
        spec.next_update = ts::utc(2099, 1, 1);
        return ts::make_crl_der(spec);
    };
    // A delta counts only if a complete CRL reaches its base. With 03 stored, delta 06 on base 04
    // replaces nothing. When complete 04 arrives beside deltas 05 and 06 on that base, it replaces
    // 03, and also delta 05, because 06 has just become usable.
    struct Case {
        const char *what;
        std::vector<Crl> stored;
        Crl fresh;
        // A new CRL can be up to date without being older: delta 04 adds nothing to a stored
        // complete 05, yet older stays false. It is set in the rows where a stored CRL of the same
        // kind, complete or delta, is ahead of the new one.
        bool up_to_date, older;
        // Complete 05 replaces complete 03 and delta 04, but delta 06 stays since it goes beyond
        // 05. A new CRL dated ahead replaces nothing, not even 03 of 2025.
        std::vector<std::string> replaced;  // slots
    } cases[] = {
        {"older ones, one superseded already", {{"03", 5}, {"02", 3}}, {"05", 9}, false, false,
         {"0", "1"}},
        {"the deltas up to its number", {{"03", 5}, {"04", 6, "03"}, {"06", 8, "03"}}, {"05", 7},
         false, false, {"0", "1"}},
        {"an older delta of a usable one", {{"03", 5}, {"04", 6, "03"}}, {"06", 8, "03"}, false,
         false, {"1"}},
        {"a delta as new as a stored one", {{"03", 5}, {"04", 6, "03"}}, {"04", 6, "03"}, true,
         false, {}},
        {"a delta older than a stored one", {{"03", 5}, {"06", 8, "03"}}, {"04", 6, "03"}, true,
         true, {}},
        {"a delta the complete CRL took in", {{"05", 7}}, {"04", 6, "03"}, true, false, {}},
        {"a delta without its base", {{"03", 5}, {"05", 7, "04"}}, {"06", 8, "04"}, false, false,
         {}},
        {"the base of two deltas: the newer pushes out the other",
         {{"03", 5}, {"05", 7, "04"}, {"06", 8, "04"}}, {"04", 6}, false, false, {"0", "1"}},
        {"ahead, as new as a stored one ahead", {{"03", 5}, {"04", 1, nullptr, true}},
         {"04", 1, nullptr, true}, true, false, {}},
        {"ahead, older than a stored one ahead", {{"03", 5}, {"05", 2, nullptr, true}},
         {"04", 1, nullptr, true}, true, true, {}},
        {"ahead, newer", {{"03", 5}, {"04", 1, nullptr, true}}, {"05", 2, nullptr, true}, false,
         false, {}},
        {"newer than one ahead", {{"06", 1, nullptr, true}}, {"07", 5}, false, false, {}},
        {"ahead, a delta the complete CRL took in", {{"05", 5}}, {"04", 1, "03", true}, true,
         false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::unique_ptr<DecodedCrl>> stored;
        // The slot is the position in the row, which is what the expected lists name.
        for (size_t i = 0; i < c.stored.size(); i++)
            stored.push_back(decode_crl(make(c.stored[i]), std::to_string(i)));
        std::vector<crl_entry *> entries = entries_of(stored);
        auto fresh = decode_crl(make(c.fresh), "");
        const certlib_placement p = certlib_place_crl(fresh->entry, entries.data(), entries.size());
        EXPECT_EQ(p.up_to_date, c.up_to_date);
        EXPECT_EQ(p.older, c.older);
        std::vector<std::string> replaced;
        // The result points into the stored entries, so the slots are read while those are alive.
        // The comparison below also holds the order to that of the store.
        for (const crl_entry *e : p.superseded)
            replaced.emplace_back(e->slot);
        EXPECT_EQ(replaced, c.replaced);
    }
}

// A CA of the store wants a CRL when it issued a certificate of the store
// (a self-issued one does not count) that no current CRL covers, by name
// whatever the key that signed it, or when only CRLs of it that do not
// count are stored.
TEST(Place, CasLeftWithoutACrl)
{
    // The identifiers tie CRLs and leaves to one of several keys under the same CA name.
    const std::string k1 = ts::key_id(ts::key(ts::KeyType::ec, 1)),
                      k2 = ts::key_id(ts::key(ts::KeyType::ec, 2)),
                      k3 = ts::key_id(ts::key(ts::KeyType::ec, 3));
    // Without may_issue, not a CA: a certificate of the CA's name with
    // cRLSign alone.
    auto cert_of = [](const std::string &cn, int key, const std::string &issuer, int issuer_key,
                   std::optional<std::string> ski, bool may_issue) {
        ts::CertSpec spec;
        spec.subject = name_of(cn);
        spec.issuer = name_of(issuer);
        spec.key = ts::key(ts::KeyType::ec, key);
        spec.signer = ts::key(ts::KeyType::ec, issuer_key);
        spec.subject_key_id = ski;
        spec.ca = may_issue;
        spec.crl_signer = !may_issue;
        // The serial follows the key, key 0 giving 01 and key 3 giving 04, so certificates of one
        // issuer in a row do not share a serial.
        spec.serial_hex = "0" + std::to_string(key + 1);
        return ts::to_pem(ts::make_cert_der(spec), "CERTIFICATE");
    };
    auto ca = [&](const std::string &cn, int key, const std::string &issuer, int issuer_key,
                  std::optional<std::string> ski = std::nullopt) {
        return cert_of(cn, key, issuer, issuer_key, ski, true);
    };
    auto crl_signer = [&](const std::string &cn, int key, const std::string &issuer,
                          int issuer_key) {
        return cert_of(cn, key, issuer, issuer_key, std::nullopt, false);
    };
    // The leaf is what makes the "Keyed" CA an issuer at all: both of its own certificates are
    // self-issued and do not count, so without a leaf no CRL would be wanted.
    auto leaf = [](const std::string &issuer, int issuer_key, std::optional<std::string> aki) {
        ts::CertSpec spec;
        spec.subject = {{"CN", "Leaf"}};
        spec.issuer = name_of(issuer);
        spec.key = ts::key(ts::KeyType::ec, 5);
        spec.signer = ts::key(ts::KeyType::ec, issuer_key);
        spec.authority_key_id = aki;
        spec.ca = false;
        return ts::to_pem(ts::make_cert_der(spec), "CERTIFICATE");
    };
    // In the refuted row "Issuing" has issued nothing, yet it is wanted: a CRL signed by key 4 is
    // stored for it while its certificate holds key 1. In the row with no CRLs it is not wanted,
    // and only the root is.
    struct Case {
        const char *what;
        std::vector<std::pair<std::string, ts::Bytes>> certs;
        std::vector<ts::Bytes> crls;
        // A CA appears once however many certificates carry its name, as with k1.pem and k2.pem.
        std::vector<std::string> wanting;  // subjects, in file order
    } cases[] = {
        {"a root alone", {{"root.pem", ca("Root", 0, "Root", 0)}}, {}, {}},
        {"a root that issued a CA",
         {{"i.pem", ca("Issuing", 1, "Root", 0)}, {"root.pem", ca("Root", 0, "Root", 0)}},
         {},
         {"O=Example Org, CN=Root"}},
        {"with the root's CRL",
         {{"i.pem", ca("Issuing", 1, "Root", 0)}, {"root.pem", ca("Root", 0, "Root", 0)}},
         {crl_of("Root", 0, "01", 1)},
         {}},
        {"a CA with only a CRL that its certificate refutes",
         {{"i.pem", ca("Issuing", 1, "Root", 0)}, {"root.pem", ca("Root", 0, "Root", 0)}},
         {crl_of("Root", 0, "01", 1), crl_of("Issuing", 4, "01", 1)},
         {"O=Example Org, CN=Issuing"}},
        {"a CA of two keys: the other key's CRL covers the leaf by name",
         {{"k1.pem", ca("Keyed", 1, "Keyed", 1, k1)},
          {"k2.pem", ca("Keyed", 2, "Keyed", 2, k2)},
          {"leaf.pem", leaf("Keyed", 2, k2)}},
         {crl_of("Keyed", 1, "01", 1, k1)},
         {}},
        {"a CA of two keys without a CRL: told once",
         {{"k1.pem", ca("Keyed", 1, "Keyed", 1, k1)},
          {"k2.pem", ca("Keyed", 2, "Keyed", 2, k2)},
          {"leaf.pem", leaf("Keyed", 2, k2)}},
         {},
         {"O=Example Org, CN=Keyed"}},
        {"a CA whose CRLs a separate cRLSign certificate signs",
         {{"i.pem", ca("Issuing", 1, "Root", 0, k1)},
          {"signer.pem", crl_signer("Issuing", 3, "Root", 0)},
          {"root.pem", ca("Root", 0, "Root", 0)},
          {"leaf.pem", leaf("Issuing", 1, k1)}},
         {crl_of("Root", 0, "01", 1), crl_of("Issuing", 3, "01", 1, k3)},
         {}},
        {"a separate signer's CRL that names other points covers nothing",
         {{"i.pem", ca("Issuing", 1, "Root", 0, k1)},
          {"signer.pem", crl_signer("Issuing", 3, "Root", 0)},
          {"root.pem", ca("Root", 0, "Root", 0)},
          {"leaf.pem", leaf("Issuing", 1, k1)}},
         {crl_of("Root", 0, "01", 1), crl_of("Issuing", 3, "01", 1, k3, "http://x.test/p")},
         {"O=Example Org, CN=Issuing"}},
        {"a CRL without a key identifier answers for the key that verifies it",
         {{"k1.pem", ca("Keyed", 1, "Keyed", 1, k1)},
          {"k2.pem", ca("Keyed", 2, "Keyed", 2, k2)},
          {"leaf.pem", leaf("Keyed", 2, k2)}},
         {crl_of("Keyed", 2, "01", 1)},
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each row needs a store of its own, since the certificates differ and the state of one
        // row must not reach the next.
        OpenStore store;
        // The files have to be in place before init, which is called once per store.
        for (const auto &[file, pem] : c.certs)
            store.dir().put_cert(file, pem);
        ASSERT_EQ(store.init(), 0);
        std::vector<std::unique_ptr<DecodedCrl>> crls;
        for (const ts::Bytes &der : c.crls)
            crls.push_back(decode_crl(der, std::to_string(crls.size())));
        std::vector<crl_entry *> entries = entries_of(crls);
        std::vector<std::string> wanting;
        // The certificates are borrowed, so their subjects are copied out as text while the store
        // is still open.
        for (const xtk_x509_cert *cert : certlib_cas_without_crl(entries.data(), entries.size()))
            wanting.push_back(xtk_x509_cert_subject(cert));
        EXPECT_EQ(wanting, c.wanting);
    }
}

} // namespace
