// Removing CRLs selected directly or through their certificates.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/material.h"
#include "tests/support/run.h"

namespace {

// Runs the tool's -r option against a small store and checks the exit status, both output streams
// and the slots left behind. The fixture writes the CRLs and certificates, each case passes its
// patterns through ts::run, and the store is then read back from disk. One test takes patterns
// that select a CRL by slot, by issuer or through a certificate, and also checks that the
// certificate files survive. The other takes patterns that select nothing, where the status is 1
// and the slots stay as they were.
const ts::Name ca_name = {{"C", "US"}, {"O", "Example Org"}, {"CN", "Example Issuing CA"}};

ts::Bytes crl_of(const ts::Name &issuer, const std::string &number)
{
    ts::CrlSpec spec;
    spec.issuer = issuer;
    spec.crl_number_hex = number;
    return ts::make_crl_der(spec);
}

ts::Bytes user_cert(const std::string &cn, const std::string &serial, int key_kind)
{
    ts::CertSpec user;
    user.subject = {{"O", "Staff"}, {"CN", cn}};
    user.issuer = ca_name;
    // key_kind is an index among the EC keys: Jane gets 2 and John 4, both apart from key 0, which
    // signs for the CA.
    user.key = ts::key(ts::KeyType::ec, key_kind);
    user.signer = ts::key(ts::KeyType::ec, 0);
    user.serial_hex = serial;
    user.ca = false;
    return ts::make_cert_der(user);
}

// CRLs of one CA in slots 0 and 3 and of another issuer in slot 7; the CA,
// two staff certificates that it issued (so both carry slot 3, the CA's
// latest CRL) and a certificate whose issuer has no CRL.
class Remove : public ::testing::Test {
protected:
    // Also called by hand for each case of DeletesWhatIsSelected, after gtest has already called
    // it once, so it must be able to write the same names again and restore CRLs that the previous
    // case deleted.
    void SetUp() override
    {
        store.put_crl("0", crl_of(ca_name, "01"));
        // Differs from slot 0 only in its number: 02 is above 01, so the staff certificates carry
        // slot 3.
        store.put_crl("3", crl_of(ca_name, "02"));
        store.put_crl("7", crl_of({{"CN", "Other CA"}}, "05"));

        ts::CertSpec ca;
        ca.subject = ca_name;
        store.put_cert("ca.pem", ts::to_pem(ts::make_cert_der(ca), "CERTIFICATE"));
        store.put_cert("jane.der", user_cert("Jane Doe", "11", 2));
        store.put_cert("john.der", user_cert("John Roe", "12", 4));

        ts::CertSpec orphan;
        orphan.subject = {{"CN", "Orphan"}};
        orphan.issuer = ts::Name{{"CN", "Unknown CA"}};
        orphan.signer = ts::key(ts::KeyType::ec, 3);
        orphan.subject_alt_names = "email:orphan@example.org";
        orphan.ca = false;
        store.put_cert("orphan.pem", ts::to_pem(ts::make_cert_der(orphan), "CERTIFICATE"));
    }

    // Leaves out the cache file, which is no certificate, and sorts, because directory iteration
    // has no fixed order; all_certs is therefore written in sorted order.
    std::vector<std::string> certs() const
    {
        std::vector<std::string> names;
        for (const auto &e : std::filesystem::directory_iterator(store.certs()))
            if (e.path().filename() != ts::cache_file)
                names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    ts::TempStore store;
    const std::vector<std::string> all_certs = {"ca.pem", "jane.der", "john.der", "orphan.pem"};
};

TEST_F(Remove, DeletesWhatIsSelected)
{
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> left;
    } cases[] = {
        {{"-r", "0", "7"}, {"3"}},
        {{"-r", "CN=Example Issuing CA"}, {"7"}},
        {{"-r", "!3"}, {"3"}},
        // The certificate phase: the certificate's CRL goes, the
        // certificate stays.
        {{"-r", "Jane"}, {"0", "7"}},
        // Both certificates carry slot 3; once deleted it counts as
        // deleted for the second.
        {{"-r", "O=Staff"}, {"0", "7"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args[1]);
        SetUp();
        ts::Result r = ts::run(store, c.args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(store.slots(), c.left);
        EXPECT_EQ(certs(), all_certs);
    }
}

TEST_F(Remove, NothingSelected)
{
    struct Case {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"-r", "99"}, "revstore: no CRL found\n"},
        {{"-d", "-r", "99"}, "Not certificate match.\nrevstore: no CRL found\n"},
        {{"-d", "-r", "orphan@example.org"},
         "Cert found, but no CRL attached.\nNot certificate match.\nrevstore: no CRL found\n"},
    };
    for (const Case &c : cases) {
        // With -d in front the pattern is no longer args[1], but it is still the last argument.
        SCOPED_TRACE(c.args.back());
        ts::Result r = ts::run(store, c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(store.slots(), (std::vector<std::string>{"0", "3", "7"}));
    }
}

} // namespace
