// --status over a small PKI: a root, issuing CAs under it (one revoked by
// the root, one without a CRL, one whose CRL expired, refuted, ahead or
// not verifiable, one with shards, one that renewed its key) and a second
// root without a CRL; leaves good, revoked in the complete CRL or only in
// a delta, held and lifted (status_pki.h).  Each leaf is asked through -i
// and through a pattern; OpenSSL's verifier, over the same files, agrees
// where it gives an answer.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "tests/cli/openssl.h"
#include "tests/cli/status_pki.h"
#include "tests/support/material.h"
#include "tests/support/run.h"

namespace {

using namespace status_pki;

TEST_F(Status, EachLeafFromAFileAndFromTheStore)
{
    for (const Leaf &l : leaves) {
        SCOPED_TRACE(l.cn);
        const std::string file = ts::temp_file(pem(leaf_der(l)), "leaf.pem").string();
        ts::Result r = ts::run(store, {"--status", "-i", file});
        EXPECT_EQ(r.out, line_of(l));
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, l.status);

        // DER and standard input read alike.
        r = ts::run(store, {"--status", "-i", "-"}, leaf_der(l));
        EXPECT_EQ(r.out, line_of(l));
        EXPECT_EQ(r.status, l.status);

        // The output has to be this one line, so the pattern may match no other stored
        // certificate: each leaf needs a common name of its own.
        r = ts::run(store, {"--status", std::string("CN=") + l.cn});
        EXPECT_EQ(r.out, line_of(l));
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, l.status);
    }
}

// A bundle answers for each certificate in its order; one revoked makes
// the status 2 whatever the others are, one unknown among good ones 1.
TEST_F(Status, BundlesAndTheWholeStore)
{
    struct Case {
        std::vector<size_t> leaves;
        int status;
    } bundles[] = {
        {{0, 1, 7}, 2},
        {{7, 0}, 1},
        {{0, 4, 12}, 0},
    };
    for (const Case &c : bundles) {
        std::string bundle, expected;
        for (size_t i : c.leaves) {
            bundle += pem(leaf_der(leaves[i])) + "a bundle may say what comes next\n";
            expected += line_of(leaves[i]);
        }
        bundle += pem("\x05\x00", "OTHER");  // no certificate: passed over
        ts::Result r = ts::run(store, {"--status", "-i", ts::temp_file(bundle).string()});
        EXPECT_EQ(r.out, expected);
        EXPECT_EQ(r.status, c.status);
    }

    // Without patterns every stored certificate that is no CA, in file order.
    std::string all;
    for (const Leaf &l : leaves)
        all += line_of(l);
    ts::Result r = ts::run(store, {"--status"});
    EXPECT_EQ(r.out, all);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 2);

    // A CA asked by name is checked like any certificate; a self-signed
    // one of the store is a trust anchor, outside the path (RFC 5280, 6.1).
    r = ts::run(store, {"--status", "CN=Issuing CA B", "CN=Issuing CA A", "CN=Other Root"});
    EXPECT_EQ(r.out, "O=Example, CN=Other Root (serial 2): good\n"
                     "O=Example, CN=Issuing CA A (serial a): good\n"
                     "O=Example, CN=Issuing CA B (serial b): revoked " + stamp +
                         " CACompromise\n");
    EXPECT_EQ(r.status, 2);
}

// Text before and after the blocks, as `openssl x509 -text` writes it, is
// passed over in the store's certificate files and in -i alike.
TEST_F(Status, TextAroundTheBlocksIsPassedOver)
{
    const std::string text = "Certificate:\n    Data:\n"
                             "        Signature Algorithm: ecdsa-with-SHA256\n";
    for (const Ca &c : cas)
        if (c.stored)
            store.put_cert(std::string("ca-") + c.serial + ".pem",
                           text + pem(ca_der(c)) + "-- the end --\n");
    std::string all;
    for (size_t i = 0; i < std::size(leaves); i++) {
        store.put_cert(file_of(i), text + pem(leaf_der(leaves[i])));
        all += line_of(leaves[i]);
    }
    ts::Result r = ts::run(store, {"--status"});
    EXPECT_EQ(r.out, all);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 2);

    r = ts::run(store, {"--status", "-i", "-"}, text + pem(leaf_der(leaves[0])));
    EXPECT_EQ(r.out, line_of(leaves[0]));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, leaves[0].status);
}

TEST_F(Status, NothingToCheck)
{
    // Input that holds no readable certificate is answered as unknown on standard output, while a
    // pattern without a match, a missing file or a wrong use is an error on standard error. One
    // broken certificate spoils a whole bundle: the good leaf before it gets no line.
    struct Case {
        std::vector<std::string> args;
        std::string stdin_bytes, out, err;
    } cases[] = {
        {{"--status", "CN=Nobody"}, "", "", "revstore: no certificate found\n"},
        {{"--status", "-i", "-"}, "", "-: unknown: no certificate can be read from it\n", ""},
        {{"--status", "-i", "-"}, crl_der(crls[0]),
         "-: unknown: no certificate can be read from it\n", ""},
        {{"--status", "-i", "-"}, pem(crl_der(crls[0]), "X509 CRL"),
         "-: unknown: no certificate can be read from it\n", ""},
        {{"--status", "-i", "-"}, pem(leaf_der(leaves[0])) + pem("broken", "CERTIFICATE"),
         "-: unknown: no certificate can be read from it\n", ""},
        {{"--status", "-i", "/nonexistent/leaf.pem"}, "", "",
         "/nonexistent/leaf.pem: No such file or directory\n"},
        {{"--status", "-i", "-", "CN=Good"}, "", "",
         "revstore: --status takes either -i or patterns, not both\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        ts::Result r = ts::run(store, c.args, c.stdin_bytes);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, 1);
    }

    // A store without end entities has nothing to check.
    ts::TempStore empty;
    empty.put_cert("root.pem", pem(ca_der(cas[0])));
    ts::Result r = ts::run(empty, {"--status"});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "revstore: no certificate found\n");
    EXPECT_EQ(r.status, 1);
}

// A CA that renewed its certificate with the same key issues under either:
// the old one revoked as superseded takes nothing from its leaves while
// the new one stands.
TEST(StatusRenewal, AnyCertificateOfTheIssuerMayCarryTheChain)
{
    // Name and key are equal and only the serials differ, so the leaf's key identifier and
    // signature fit both certificates, while the root's CRL lists 0A alone.
    const Ca old_a{"Issuing CA A", 11, "0A", "Root CA"}, new_a{"Issuing CA A", 11, "AA", "Root CA"};
    for (bool renewed : {true, false}) {
        SCOPED_TRACE(renewed ? "renewed" : "the revoked certificate only");
        ts::TempStore store;
        store.put_cert("root.pem", pem(ca_der(cas[0])));
        store.put_cert("a-old.pem", pem(ca_der(old_a)));
        if (renewed)
            store.put_cert("a-new.pem", pem(ca_der(new_a)));
        // A copy, so that replacing the entries leaves the shared table as it is for the other
        // tests.
        Crl root = crls[0];
        root.revoked = {{"0A", superseded}};
        store.put_crl("0", crl_der(root));
        store.put_crl("1", crl_der(crls[1]));
        ts::Result r = ts::run(store, {"--status", "-i", "-"}, leaf_der(leaves[0]));
        EXPECT_EQ(r.out, renewed ? line_of(leaves[0])
                                 : "O=Example, CN=Good (serial 20): revoked " + stamp +
                                       " Superseded: issuer O=Example, CN=Issuing CA A (serial a)\n");
        EXPECT_EQ(r.status, renewed ? 0 : 2);
    }
}

// The answer "revoked" that did not reach standard output is no answer.
TEST_F(Status, AFullStandardOutputIsAFailure)
{
    for (const char *cn : {"Good", "Revoked"}) {
        // Goes through the shell to redirect the output to /dev/full, where each write fails for
        // lack of space. The statuses would otherwise be 0 and 2; both have to become 1.
        const std::string cmd = "CERTLIB_DIR='" + store.root().string() + "' LC_ALL=C '" +
                                REVSTORE_BIN + "' --status 'CN=" + cn + "' >/dev/full 2>/dev/null";
        const int status = std::system(cmd.c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 1) << cn;
    }
}

// -d names the CRLs that answered and the chain, on standard error.
TEST_F(Status, DebugTrace)
{
    ts::Result r = ts::run(store, {"-d", "--status", "CN=In delta"});
    EXPECT_EQ(r.out, line_of(leaves[2]));
    EXPECT_EQ(r.err,
              "O=Example, CN=In delta (serial 22): CRL in slot 1 and delta CRL in slot 2, "
              "for all reasons, verified by O=Example, CN=Issuing CA A (serial a)\n"
              "O=Example, CN=In delta (serial 22): issued by O=Example, CN=Issuing CA A (serial a)\n"
              "O=Example, CN=Issuing CA A (serial a): CRL in slot 0, no delta CRL, for all "
              "reasons, verified by O=Example, CN=Root CA (serial 1)\n"
              "O=Example, CN=Issuing CA A (serial a): issued by O=Example, CN=Root CA (serial 1)\n"
              "O=Example, CN=Root CA (serial 1): a self-signed certificate of the store, a trust "
              "anchor: not checked\n");
    r = ts::run(store, {"-d", "--status", "CN=Under E"});
    EXPECT_EQ(r.err,
              "O=Example, CN=Under E (serial 29): passed over: its CRL (slot 5) cannot be "
              "verified: no certificate of its issuer is in the store\n"
              "O=Example, CN=Under E (serial 29): no certificate of its issuer in the store, "
              "where its chain ends\n");
}

// Where OpenSSL's verifier answers at all, over every CA and CRL of the
// store, it answers alike: revoked where revstore says revoked, a verified
// chain where revstore says good.
TEST_F(Status, TheVerifierAgrees)
{
    ASSERT_STRNE(REVSTORE_OPENSSL, "") << "openssl is missing: scripts/deps installs it";
    std::string all_cas, all_crls;
    for (const Ca &c : cas)
        if (c.stored)
            all_cas += pem(ca_der(c));
    for (const Crl &c : crls)
        all_crls += pem(crl_der(c), "X509 CRL");
    const std::string ca_file = ts::temp_file(all_cas, "cas.pem").string();
    const std::string crl_file = ts::temp_file(all_crls, "crls.pem").string();
    for (const Leaf &l : leaves) {
        // The verifier has no answer that corresponds to "unknown", so only good and revoked
        // leaves are compared.
        if (l.status == 1 || !l.oracle)
            continue;
        SCOPED_TRACE(l.cn);
        const std::string leaf = ts::temp_file(pem(leaf_der(l)), "leaf.pem").string();
        // -crl_check_all checks the issuers as well, without which "Under B" would pass, its own
        // serial being in no CRL. -use_deltas is needed for "In delta" and "Lifted", whose answers
        // differ from what the complete CRL says.
        const auto [status, said] = cli_test::openssl(
            {"verify", "-CAfile", ca_file, "-CRLfile", crl_file, "-crl_check_all",
             "-extended_crl", "-use_deltas", leaf});
        // Both the message and the exit status are compared, so a chain that fails for another
        // reason than revocation does not count as agreement.
        EXPECT_EQ(said.find("certificate revoked") != std::string::npos, l.status == 2) << said;
        EXPECT_EQ(status == 0, l.status == 0) << said;
    }
}

} // namespace
