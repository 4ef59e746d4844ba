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

// The organization is the same for every CA here, so only the common name tells issuers apart.
ts::Name name_of(const std::string &cn) { return {{"O", "Example Org"}, {"CN", cn}}; }

// A CRL of the CA, signed by its key of that kind.
ts::Bytes crl_of(const std::string &cn, int key, const char *number, int hour,
                 std::optional<std::string> aki = std::nullopt)
{
    // The issuer name and the signing key are chosen separately, so a caller can make a CRL that
    // bears a CA's name but was signed by another key. The next update in 2099 keeps expiry out of
    // these tests.
    ts::CrlSpec spec;
    spec.issuer = name_of(cn);
    spec.signer = ts::key(ts::KeyType::ec, key);
    spec.crl_number_hex = number;
    spec.this_update = ts::utc(2025, 1, 1, hour);
    spec.next_update = ts::utc(2099, 1, 1);
    spec.authority_key_id = aki;
    return ts::make_crl_der(spec);
}

// The result borrows from crls, whose objects must outlive it.
std::vector<crl_entry *> entries_of(const std::vector<std::unique_ptr<DecodedCrl>> &crls)
{
    std::vector<crl_entry *> entries;
    for (const auto &c : crls)
        entries.push_back(&c->entry);
    return entries;
}

TEST(Place, AnOlderCrlIsToldFromAnEqualOne)
{
    OpenStore store;
    ts::CertSpec ca;
    ca.subject = name_of("A CA");
    store.dir().put_cert("a.pem", ts::to_pem(ts::make_cert_der(ca), "CERTIFICATE"));
    ASSERT_EQ(store.init(), 0);
    // The stored CRL that counts has number 03 and hour 5. Number 02 is older even at hour 9,
    // because the number decides before the time; with an equal number, hour 1 is older than hour
    // 5. An equal CRL is up to date without being older. The superseded count for number 05 is 1
    // and not 3, since only slot 0 counts.
    struct Case {
        const char *what;
        const char *number;
        int hour;
        bool up_to_date, older;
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
    // This one bears the name A CA but is signed with key 4, while slot 0 and the fresh CRLs use
    // key 0. If it counted, its number 09 would make even the fresh 05 look old.
    stored.push_back(decode_crl(crl_of("A CA", 4, "09", 9), "2"));
    std::vector<crl_entry *> entries = entries_of(stored);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The fresh CRL is not among the entries handed over, so its slot is empty.
        auto fresh = decode_crl(crl_of("A CA", 0, c.number, c.hour), "");
        const certlib_placement p = certlib_place_crl(fresh->entry, entries.data(), entries.size());
        EXPECT_EQ(p.up_to_date, c.up_to_date);
        EXPECT_EQ(p.older, c.older);
        EXPECT_EQ(p.superseded.size(), c.superseded);
    }
}

// A CA of the store wants a CRL when it issued a certificate of the store
// (a self-issued one does not count) or a CRL of it is stored, and none
// that counts is current for its key.
TEST(Place, CasLeftWithoutACrl)
{
    const std::string k1 = ts::key_id(ts::key(ts::KeyType::ec, 1)),
                      k2 = ts::key_id(ts::key(ts::KeyType::ec, 2));
    // A certificate is self-issued when cn equals issuer, as for the roots and both "Keyed" ones.
    // The serial follows from the key index, so key 0 gives "01" and key 1 gives "02", which keeps
    // the certificates of a row distinct.
    auto ca = [](const std::string &cn, int key, const std::string &issuer, int issuer_key,
                 std::optional<std::string> ski = std::nullopt) {
        ts::CertSpec spec;
        spec.subject = name_of(cn);
        spec.issuer = name_of(issuer);
        spec.key = ts::key(ts::KeyType::ec, key);
        spec.signer = ts::key(ts::KeyType::ec, issuer_key);
        spec.subject_key_id = ski;
        spec.serial_hex = "0" + std::to_string(key + 1);
        return ts::to_pem(ts::make_cert_der(spec), "CERTIFICATE");
    };
    // Leaves use key 5, which no CA in the table has, and the issuer's key index picks which of
    // two CAs with the same name signed it.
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
    // In the refuted row "Issuing" has issued nothing; its stored CRL alone makes it want one, and
    // that CRL, signed with key 4 instead of key 1, does not satisfy it. In the first two-key row
    // both certificates are self-issued, so only the leaf creates a need, for key 2, and the CRL
    // for k1 leaves it open. In the last row the CRL names no key but is signed with key 2, which
    // meets that need.
    struct Case {
        const char *what;
        std::vector<std::pair<std::string, ts::Bytes>> certs;
        std::vector<ts::Bytes> crls;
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
        {"a CA of two keys: the one whose leaf is stored has no CRL",
         {{"k1.pem", ca("Keyed", 1, "Keyed", 1, k1)},
          {"k2.pem", ca("Keyed", 2, "Keyed", 2, k2)},
          {"leaf.pem", leaf("Keyed", 2, k2)}},
         {crl_of("Keyed", 1, "01", 1, k1)},
         {"O=Example Org, CN=Keyed"}},
        {"a CRL without a key identifier answers for the key that verifies it",
         {{"k1.pem", ca("Keyed", 1, "Keyed", 1, k1)},
          {"k2.pem", ca("Keyed", 2, "Keyed", 2, k2)},
          {"leaf.pem", leaf("Keyed", 2, k2)}},
         {crl_of("Keyed", 2, "01", 1)},
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A store per row, destroyed at the end of the iteration, keeps one row's certificates out
        // of the next.
        OpenStore store;
        for (const auto &[file, pem] : c.certs)
            store.dir().put_cert(file, pem);
        ASSERT_EQ(store.init(), 0);
        // The CRLs are passed directly to the call and not written to the directory; only the
        // certificates come from the store.
        std::vector<std::unique_ptr<DecodedCrl>> crls;
        for (const ts::Bytes &der : c.crls)
            crls.push_back(decode_crl(der, std::to_string(crls.size())));
        std::vector<crl_entry *> entries = entries_of(crls);
        std::vector<std::string> wanting;
        for (const xtk_x509_cert *cert : certlib_cas_without_crl(entries.data(), entries.size()))
            wanting.push_back(xtk_x509_cert_subject(cert));
        // Comparing whole vectors also checks order and count, so a CA reported twice would fail
        // the row.
        EXPECT_EQ(wanting, c.wanting);
    }
}

} // namespace
