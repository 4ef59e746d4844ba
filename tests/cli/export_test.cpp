// --export-hashed: the current CRLs as a hashed directory that OpenSSL's
// lookups (-CApath, servers' revocation paths) read.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <openssl/x509.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tests/cli/openssl.h"
#include "tests/support/material.h"
#include "tests/support/run.h"

namespace {

namespace fs = std::filesystem;
using cli_test::openssl;

// Runs the export against temporary stores and judges the directory it leaves by file names,
// bytes, modes and inode numbers, and by what the openssl command accepts. The fixture builds two
// CAs and four CRLs. Its tests export them into one directory under the store's root, often after
// planting files there, and compare the result with names computed from the issuers' hashes. The
// last test builds its own store with a two-level chain, because it needs CA certificates in the
// directory as well. Expected lists are sorted after they are built, since the order of the hashes
// is not known beforehand.
std::string slurp(const fs::path &p)
{
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// Gets the file name stem that OpenSSL looks for by encoding a CRL with this issuer, decoding it
// again and hashing the decoded name. Going through DER matters because the hash is taken over the
// name's encoding, so a test cannot work it out from the text alone.
std::string hash_of(const ts::Name &name)
{
    ts::CrlSpec spec;
    spec.issuer = name;
    ts::Bytes der = ts::make_crl_der(spec);
    // d2i moves the pointer it is given past what it read, so it gets a copy and not the buffer's
    // own pointer.
    const unsigned char *p = reinterpret_cast<const unsigned char *>(der.data());
    X509_CRL *crl = d2i_X509_CRL(nullptr, &p, static_cast<long>(der.size()));
    // The hash has 32 bits, so it prints as eight hex digits, padded with zeros, and fits with its
    // terminator.
    char text[16];
    std::snprintf(text, sizeof text, "%08lx",
                  X509_NAME_hash_ex(X509_CRL_get_issuer(crl), nullptr, nullptr, nullptr));
    // The issuer name belongs to the CRL, which may therefore go only after the hash is printed.
    X509_CRL_free(crl);
    return text;
}

const ts::Name ca = {{"O", "Example Org"}, {"CN", "Example CA"}};
const ts::Name other_ca = {{"O", "Example Org"}, {"CN", "Other CA"}};

struct HashedExport : ::testing::Test {
    ts::TempStore store;
    // This initialiser uses the store, so the store has to be declared before it. The fixture
    // makes neither "out" nor "hashed" below it: a test that plants files creates them first, and
    // the others leave that to the export.
    fs::path out = store.root() / "out" / "hashed";
    ts::Bytes current, older, forged, other;
    fs::path ca_pem, revoked_pem, good_pem;

    // Key numbers tie the material together: the leaves are signed with EC key 0, which has to be
    // the key a CertSpec has by default for the chain to the first CA to verify. The other CA
    // holds key 1, in its certificate and as the signer of its CRL.
    void SetUp() override
    {
        ts::CertSpec ca_cert;
        ca_cert.subject = ca;
        ts::Bytes ca_der = ts::make_cert_der(ca_cert);
        store.put_cert("ca.pem", ts::to_pem(ca_der, "CERTIFICATE"));
        ca_pem = ts::temp_file(ts::to_pem(ca_der, "CERTIFICATE"), "ca.pem");
        ts::CertSpec other_cert;
        other_cert.subject = other_ca;
        other_cert.key = ts::key(ts::KeyType::ec, 1);
        store.put_cert("other.pem", ts::to_pem(ts::make_cert_der(other_cert), "CERTIFICATE"));

        // The leaves go to temporary files and not into the store. They are there for openssl to
        // verify, and no pattern can reach a CRL through them.
        auto leaf = [](const char *serial) {
            ts::CertSpec spec;
            spec.subject = {{"CN", std::string("Leaf ") + serial}};
            spec.issuer = ca;
            spec.key = ts::key(ts::KeyType::ec, 2);
            spec.signer = ts::key(ts::KeyType::ec, 0);
            spec.serial_hex = serial;
            spec.ca = false;
            return ts::to_pem(ts::make_cert_der(spec), "CERTIFICATE");
        };
        revoked_pem = ts::temp_file(leaf("0BAD"), "revoked.pem");
        good_pem = ts::temp_file(leaf("600D"), "good.pem");

        // One spec is changed step by step into three CRLs of the same issuer, so each inherits
        // what is not reset. The current one has number 02 and revokes 0BAD, the older one has
        // number 01, a date two hours back and no entries, and the third keeps that date and the
        // empty list under number 09.
        ts::CrlSpec spec;
        spec.issuer = ca;
        spec.crl_number_hex = "02";
        ts::Revoked r;
        r.serial_hex = "0BAD";
        spec.revoked = {r};
        current = ts::make_crl_der(spec);
        spec.crl_number_hex = "01";
        spec.this_update = std::time(nullptr) - 7200;
        spec.revoked.clear();
        older = ts::make_crl_der(spec);
        // A "newer" CRL that the issuer's certificate refutes.
        spec.crl_number_hex = "09";
        // Key 4 is not the CA's key, so the highest number comes with a signature that the stored
        // certificate does not confirm. An export that went by the number alone would pick this
        // CRL over number 02.
        spec.signer = ts::key(ts::KeyType::ec, 4);
        forged = ts::make_crl_der(spec);
        ts::CrlSpec o;
        o.issuer = other_ca;
        o.signer = ts::key(ts::KeyType::ec, 1);
        other = ts::make_crl_der(o);

        // The slots matter to the tests: the older CRL comes before the current one, so taking the
        // first match for an issuer would give the wrong file.
        store.put_crl("0", older);
        store.put_crl("1", current);
        store.put_crl("2", forged);
        store.put_crl("3", other);
    }
};

TEST_F(HashedExport, WritesTheCurrentCrlsAsOpenSslLooksThemUp)
{
    ASSERT_STRNE(REVSTORE_OPENSSL, "") << "openssl is missing: scripts/deps installs it";
    fs::create_directories(out);
    // Left by an earlier export, and files that are not this tool's.
    const std::string h = hash_of(ca), g = hash_of(other_ca);
    for (const std::string &name : {h + ".r0", h + ".r7", std::string("notes.txt"),
                                    std::string("0123abcd.0"), std::string("0123abcd.r1x")})
        std::ofstream(out / name) << "old";

    ts::Result r = ts::run(store, {"--export-hashed", out.string()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    // A directory without a record: the caller's CRL files were an earlier
    // export's; certificate names are nobody's to remove.
    std::vector<std::string> expected = {".revstore-exported", "0123abcd.0", "0123abcd.r1x",
                                         g + ".r0", h + ".r0", "notes.txt"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ts::names_in(out), expected);
    EXPECT_EQ(slurp(out / (h + ".r0")), ts::to_pem(current, "X509 CRL"));
    EXPECT_EQ(slurp(out / (g + ".r0")), ts::to_pem(other, "X509 CRL"));
    EXPECT_EQ(store.slots(), (std::vector<std::string>{"0", "1", "2", "3"}));

    auto revoked = openssl({"verify", "-CAfile", ca_pem.string(), "-CApath", out.string(),
                            "-crl_check", revoked_pem.string()});
    EXPECT_NE(revoked.first, 0) << revoked.second;
    EXPECT_NE(revoked.second.find("certificate revoked"), std::string::npos) << revoked.second;
    auto good = openssl({"verify", "-CAfile", ca_pem.string(), "-CApath", out.string(),
                         "-crl_check", good_pem.string()});
    EXPECT_EQ(good.first, 0) << good.second;
    EXPECT_NE(good.second.find(": OK"), std::string::npos) << good.second;
}

// With patterns the selection decides, through certificates too; what the
// run did not write goes, and a selection of nothing changes nothing.
TEST_F(HashedExport, PatternsSelect)
{
    const std::string h = hash_of(ca), g = hash_of(other_ca);
    ts::Result r = ts::run(store, {"--export-hashed", out.string(), "CN=Example CA"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ts::names_in(out), (std::vector<std::string>{".revstore-exported", h + ".r0",
                                                           h + ".r1", h + ".r2"}));
    EXPECT_EQ(slurp(out / (h + ".r1")), ts::to_pem(current, "X509 CRL"));

    r = ts::run(store, {"--export-hashed", out.string(), "CN=Leaf 0BAD"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "revstore: no CRL found\n");
    EXPECT_EQ(ts::names_in(out), (std::vector<std::string>{".revstore-exported", h + ".r0",
                                                           h + ".r1", h + ".r2"}));

    r = ts::run(store, {"--export-hashed", out.string(), "3"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ts::names_in(out), (std::vector<std::string>{".revstore-exported", g + ".r0"}));

    r = ts::run(store, {"-d", "--export-hashed", out.string(), "3"});
    EXPECT_EQ(r.err, "Exported slot 3 as " + g + ".r0.\n");
}

// Whoever may write into the directory cannot make the export write
// elsewhere: links under old scratch names are swept, a link or a
// directory under a final name is nobody's that the export knows of and
// stays, never followed, the CRL taking the next number; scratch files of
// an export that was killed go, other hidden files stay.
TEST_F(HashedExport, AHostileDirectoryChangesNothingElse)
{
    fs::create_directories(out);
    const std::string h = hash_of(ca), g = hash_of(other_ca);
    const fs::path victim = store.root() / "victim";
    std::ofstream(victim) << "precious";
    for (const std::string &link : {"." + h + ".r0.4242", "." + g + ".r0." + std::string(16, '0'),
                                    h + ".r0"})
        fs::create_symlink(victim, out / link);
    std::ofstream(out / ("." + h + ".r1.99")) << "left by a killed export";
    std::ofstream(out / ".notes") << "someone else's";
    fs::create_directories(out / "abcdef01.r0" / "inside");

    ts::Result r = ts::run(store, {"--export-hashed", out.string()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(slurp(victim), "precious");
    std::vector<std::string> expected = {".notes", ".revstore-exported", "abcdef01.r0",
                                         g + ".r0", h + ".r0", h + ".r1"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ts::names_in(out), expected);
    EXPECT_TRUE(fs::is_symlink(out / (h + ".r0")));
    EXPECT_EQ(slurp(out / (h + ".r1")), ts::to_pem(current, "X509 CRL"));
}

// A file that is already as the export would write it is left alone, so
// that a second export of an unchanged store writes nothing; one that
// differs in its bytes, its length or its mode is written anew.
TEST_F(HashedExport, AFileAlreadyRightIsLeftAlone)
{
    const fs::path first = out / (hash_of(ca) + ".r0"), second = out / (hash_of(other_ca) + ".r0");
    // A file put in place anew shows as a changed inode number, even where its bytes and mode come
    // out the same.
    auto inode = [](const fs::path &p) {
        struct stat st {};
        stat(p.c_str(), &st);
        return st.st_ino;
    };
    const struct {
        const char *what;
        // The lambdas below capture nothing and so convert to plain function pointers.
        void (*tamper)(const fs::path &);
    } cases[] = {
        {"unchanged", [](const fs::path &) {}},
        {"a byte changed", [](const fs::path &p) {
             std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
             // Offset 40 lies in the Base64 text, since the 24 characters of the BEGIN line and
             // its newline take offsets 0 to 24. The byte becomes an A, or a B if it was an A, so
             // the content differs in every case while the length stays.
             f.seekp(40);
             f.put('A' == f.peek() ? 'B' : 'A');
         }},
        {"cut short", [](const fs::path &p) { fs::resize_file(p, fs::file_size(p) - 1); }},
        {"grown", [](const fs::path &p) { std::ofstream(p, std::ios::app) << "\n"; }},
        {"another mode", [](const fs::path &p) { fs::permissions(p, fs::perms::owner_read); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a fresh export, so that no earlier tampering carries over.
        fs::remove_all(out);
        ASSERT_EQ(ts::run(store, {"--export-hashed", out.string()}).status, 0);
        // The expected mode comes from the second file, which no case touches. That file also
        // serves as the control: its inode must stay the same whatever happens to the first.
        const auto mode = fs::status(second).permissions();
        const ino_t first_inode = inode(first), second_inode = inode(second);
        c.tamper(first);
        ts::Result r = ts::run(store, {"--export-hashed", out.string()});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(inode(second), second_inode);
        EXPECT_EQ(inode(first) == first_inode, std::string(c.what) == "unchanged");
        EXPECT_EQ(slurp(first), ts::to_pem(current, "X509 CRL"));
        EXPECT_EQ(fs::status(first).permissions(), mode);
    }
}

// An export holds the directory locked from before it reads the store: one
// that waits for another reads the store as it is once its turn comes.
TEST_F(HashedExport, OverlappingExportsEndWithTheNewerStore)
{
    fs::create_directories(out);
    // An flock lock belongs to the open file description, so the exporter's own opening of the
    // directory conflicts with this one. Opening it for reading is enough to take an exclusive
    // lock.
    const int dir = open(out.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(dir, 0);
    ASSERT_EQ(flock(dir, LOCK_EX), 0);
    ts::Result result;
    // The thread writes the result, which may be read only after the join. Nothing in between may
    // be an ASSERT: returning early would destroy a joinable thread and end the whole test
    // program.
    std::thread exporter([&] { result = ts::run(store, {"--export-hashed", out.string()}); });
    // The pause gives the exporter time to reach the lock. If it starts later than that, the test
    // still passes, because it then finds the new CRL in the store anyway.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(ts::names_in(out).empty()) << "the export did not wait";
    // Meanwhile the CA issued another CRL.
    ts::CrlSpec spec;
    spec.issuer = ca;
    spec.crl_number_hex = "03";
    const ts::Bytes newest = ts::make_crl_der(spec);
    // Number 03 beats the fixture's 02. The CRL has to be in the store before the lock is
    // released, or the exporter could read the store without it.
    store.put_crl("9", newest);
    flock(dir, LOCK_UN);
    exporter.join();
    close(dir);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(slurp(out / (hash_of(ca) + ".r0")), ts::to_pem(newest, "X509 CRL"));
}

TEST_F(HashedExport, ADirectoryThatCannotBeMadeFails)
{
    // A path that leads through a regular file cannot be created by any user, so the test also
    // holds for root, whom directory permissions would not stop.
    auto file = ts::temp_file("x", "plain-file");
    ts::Result r = ts::run(store, {"--export-hashed", (file / "sub").string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "revstore: cannot create " + (file / "sub").string() + ": Not a directory\n");
}

// Hashes the subject as hash_of hashes an issuer. For a CA both give the same stem, so the test
// below uses one value for its certificate (".0") and its CRL (".r0").
std::string subject_hash_of(const ts::Bytes &der)
{
    const unsigned char *p = reinterpret_cast<const unsigned char *>(der.data());
    X509 *cert = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
    char text[16];
    std::snprintf(text, sizeof text, "%08lx", X509_subject_name_hash(cert));
    X509_free(cert);
    return text;
}

const ts::Name root_name = {{"O", "Example Org"}, {"CN", "Example Root CA"}};
const ts::Name issuing_name = {{"O", "Example Org"}, {"CN", "Example Issuing CA"}};

// A self-signed root of key 0, and the CA of key 1 that it issued.
ts::CertSpec root_spec()
{
    ts::CertSpec spec;
    spec.subject = root_name;
    return spec;
}

ts::CertSpec issuing_ca_spec()
{
    ts::CertSpec spec;
    spec.subject = issuing_name;
    spec.issuer = root_name;
    spec.key = ts::key(ts::KeyType::ec, 1);
    spec.signer = ts::key(ts::KeyType::ec, 0);
    spec.serial_hex = "02";
    return spec;
}

// With --with-certificates the directory holds the CA certificates too, so
// that a verifier given it alone (-CApath, as a TLS server takes it) checks
// the whole chain against the CRLs; without it, only CRLs, as before.
TEST(HashedExportWithCertificates, AVerifierNeedsTheDirectoryAlone)
{
    ASSERT_STRNE(REVSTORE_OPENSSL, "") << "openssl is missing: scripts/deps installs it";
    const ts::Name root = root_name, issuing = issuing_name;
    ts::TempStore store;
    const ts::Bytes root_der = ts::make_cert_der(root_spec());
    ts::CertSpec issuing_spec = issuing_ca_spec();
    const ts::Bytes issuing_der = ts::make_cert_der(issuing_spec);
    // The issuing CA also sits in a bundle beside its root: written once.
    store.put_cert("root.pem", ts::to_pem(root_der, "CERTIFICATE"));
    store.put_cert("issuing.der", issuing_der);
    store.put_cert("chain.pem", ts::to_pem(issuing_der, "CERTIFICATE") +
                                    ts::to_pem(root_der, "CERTIFICATE"));
    auto leaf = [&](const char *serial) {
        ts::CertSpec spec;
        spec.subject = {{"CN", std::string("Leaf ") + serial}};
        spec.issuer = issuing;
        spec.key = ts::key(ts::KeyType::ec, 2);
        spec.signer = ts::key(ts::KeyType::ec, 1);
        spec.serial_hex = serial;
        spec.ca = false;
        return ts::temp_file(ts::to_pem(ts::make_cert_der(spec), "CERTIFICATE"),
                             std::string("leaf-") + serial + ".pem");
    };
    const fs::path revoked = leaf("0BAD"), good = leaf("600D");
    ts::CrlSpec root_crl;
    root_crl.issuer = root;
    store.put_crl("0", ts::make_crl_der(root_crl));
    ts::CrlSpec issuing_crl;
    issuing_crl.issuer = issuing;
    issuing_crl.signer = ts::key(ts::KeyType::ec, 1);
    issuing_crl.revoked = {{.serial_hex = "0BAD"}};
    store.put_crl("1", ts::make_crl_der(issuing_crl));

    const fs::path out = store.root() / "hashed";
    fs::create_directories(out);
    const std::string r = subject_hash_of(root_der), i = subject_hash_of(issuing_der);
    // Files that are not the tool's: no export recorded them.
    std::ofstream(out / (r + ".5")) << "old";
    std::ofstream(out / "notes.txt") << "mine";
    auto verify = [&](const fs::path &cert) {
        return openssl({"verify", "-no-CAfile", "-no-CAstore", "-CApath", out.string(),
                        "-crl_check_all", cert.string()});
    };

    // CRLs alone: the verifier finds no issuer, and the certificates'
    // names are not the tool's to touch.
    ts::Result run = ts::run(store, {"--export-hashed", out.string()});
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<std::string> expected = {".revstore-exported", r + ".5", r + ".r0", i + ".r0",
                                         "notes.txt"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ts::names_in(out), expected);
    EXPECT_NE(verify(good).first, 0);

    run = ts::run(store, {"-d", "--export-hashed", out.string(), "--with-certificates"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    expected = {".revstore-exported", r + ".0", r + ".5", r + ".r0", i + ".0", i + ".r0",
                "notes.txt"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ts::names_in(out), expected);
    EXPECT_EQ(slurp(out / (r + ".0")), ts::to_pem(root_der, "CERTIFICATE"));
    EXPECT_EQ(slurp(out / (i + ".0")), ts::to_pem(issuing_der, "CERTIFICATE"));
    EXPECT_EQ(run.err, "Exported slot 0 as " + r + ".r0.\nExported slot 1 as " + i +
                           ".r0.\nExported a certificate of chain.pem as " + i +
                           ".0.\nExported a certificate of chain.pem as " + r + ".0.\n");

    auto ok = verify(good);
    EXPECT_EQ(ok.first, 0) << ok.second;
    EXPECT_NE(ok.second.find(": OK"), std::string::npos) << ok.second;
    auto refused = verify(revoked);
    EXPECT_NE(refused.first, 0) << refused.second;
    EXPECT_NE(refused.second.find("certificate revoked"), std::string::npos) << refused.second;
}

// Into a copy of a system's hashed directory of certificates: its hash
// links and files stay as they are, whatever their names; the export's own
// take the numbers after them, a verifier finds both, and a later export
// removes only what an earlier one recorded.
TEST(HashedExportWithCertificates, OnlyWhatItWroteIsItsToRemove)
{
    ASSERT_STRNE(REVSTORE_OPENSSL, "") << "openssl is missing: scripts/deps installs it";
    ts::TempStore store;
    const ts::Name root = {{"O", "Example Org"}, {"CN", "Example Root CA"}};
    ts::CertSpec root_spec;
    root_spec.subject = root;
    const ts::Bytes root_der = ts::make_cert_der(root_spec);
    ts::CertSpec other_spec;
    other_spec.subject = {{"CN", "Another Root CA"}};
    other_spec.key = ts::key(ts::KeyType::ec, 3);
    const ts::Bytes other_der = ts::make_cert_der(other_spec);
    store.put_cert("root.pem", ts::to_pem(root_der, "CERTIFICATE"));
    store.put_cert("other.pem", ts::to_pem(other_der, "CERTIFICATE"));
    ts::CrlSpec crl;
    crl.issuer = root;
    store.put_crl("0", ts::make_crl_der(crl));
    const std::string r = subject_hash_of(root_der), o = subject_hash_of(other_der);

    // The system's: a link to the same root elsewhere, and a file of
    // another certificate under the other's hash.
    const fs::path system_dir = store.root() / "system";
    fs::create_directories(system_dir);
    std::ofstream(system_dir / "root.pem") << ts::to_pem(root_der, "CERTIFICATE");
    const fs::path out = store.root() / "hashed";
    fs::create_directories(out);
    fs::create_symlink(system_dir / "root.pem", out / (r + ".0"));
    std::ofstream(out / (o + ".0")) << "a certificate of the system's";
    const std::vector<std::string> system_names = {o + ".0", r + ".0"};

    ts::Result run = ts::run(store, {"--export-hashed", out.string(), "--with-certificates"});
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<std::string> expected = {".revstore-exported", o + ".0", o + ".1", r + ".0",
                                         r + ".1", r + ".r0"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ts::names_in(out), expected);
    EXPECT_TRUE(fs::is_symlink(out / (r + ".0")));
    EXPECT_EQ(slurp(out / (o + ".0")), "a certificate of the system's");
    EXPECT_EQ(slurp(out / (r + ".1")), ts::to_pem(root_der, "CERTIFICATE"));

    // The store without the other root: its file goes, the system's stay.
    fs::remove(store.certs() / "other.pem");
    run = ts::run(store, {"--json", "--export-hashed", out.string(), "--with-certificates"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "{\"directory\":\"" + out.string() +
                           "\",\"changed\":true,\"written\":[],\"unchanged\":[\"" + r +
                           ".r0\",\"" + r + ".1\"],\"removed\":[\"" + o + ".1\"]}\n");
    expected = {".revstore-exported", o + ".0", r + ".0", r + ".1", r + ".r0"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ts::names_in(out), expected);
    // A record that another user could have made says nothing: a root
    // file of the system's named in it stays.
    fs::remove(out / ".revstore-exported");
    std::ofstream(out / ".revstore-exported") << "revstore export record 1\n" << o << ".0\n";
    ASSERT_EQ(chown((out / ".revstore-exported").c_str(), 65534, 65534), geteuid() == 0 ? 0 : -1);
    if (geteuid() == 0) {
        run = ts::run(store, {"--export-hashed", out.string(), "--with-certificates"});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(slurp(out / (o + ".0")), "a certificate of the system's");
    }
    auto verify = openssl({"verify", "-no-CAfile", "-no-CAstore", "-CApath", out.string(),
                           "-crl_check", (store.certs() / "root.pem").string()});
    EXPECT_EQ(verify.first, 0) << verify.second;
}

} // namespace

// A CRL signed by a separate certificate of its issuer's name (another key,
// no CA): the export writes that signer beside the CA certificates, so
// that a verifier given the directory alone has it.
TEST(HashedExportWithCertificates, TheSignersOfTheCrlsToo)
{
    ASSERT_STRNE(REVSTORE_OPENSSL, "") << "openssl is missing: scripts/deps installs it";
    const ts::Name root = root_name, issuing = issuing_name;
    ts::TempStore store;
    const ts::Bytes root_der = ts::make_cert_der(root_spec());
    ts::CertSpec issuing_spec = issuing_ca_spec();
    issuing_spec.crl_sign = false;
    issuing_spec.subject_key_id = ts::key_id(issuing_spec.key);
    const ts::Bytes issuing_der = ts::make_cert_der(issuing_spec);
    ts::CertSpec signer_spec = issuing_spec;
    signer_spec.key = ts::key(ts::KeyType::ec, 3);
    signer_spec.subject_key_id = ts::key_id(signer_spec.key);
    signer_spec.serial_hex = "03";
    signer_spec.ca = false;
    const ts::Bytes signer_der = ts::make_cert_der(signer_spec);
    store.put_cert("root.pem", ts::to_pem(root_der, "CERTIFICATE"));
    store.put_cert("issuing.pem", ts::to_pem(issuing_der, "CERTIFICATE"));
    store.put_cert("crl-signer.pem", ts::to_pem(signer_der, "CERTIFICATE"));
    ts::CertSpec leaf_spec;
    leaf_spec.subject = {{"CN", "Leaf"}};
    leaf_spec.issuer = issuing;
    leaf_spec.key = ts::key(ts::KeyType::ec, 2);
    leaf_spec.signer = ts::key(ts::KeyType::ec, 1);
    leaf_spec.serial_hex = "0BAD";
    leaf_spec.ca = false;
    const fs::path leaf =
        ts::temp_file(ts::to_pem(ts::make_cert_der(leaf_spec), "CERTIFICATE"), "leaf.pem");
    ts::CrlSpec root_crl;
    root_crl.issuer = root;
    store.put_crl("0", ts::make_crl_der(root_crl));
    ts::CrlSpec issuing_crl;
    issuing_crl.issuer = issuing;
    issuing_crl.signer = ts::key(ts::KeyType::ec, 3);
    issuing_crl.authority_key_id = ts::key_id(issuing_crl.signer);
    issuing_crl.revoked = {{.serial_hex = "0BAD"}};
    store.put_crl("1", ts::make_crl_der(issuing_crl));

    ts::Result run = ts::run(store, {"--status", "-i", leaf.string()});
    EXPECT_EQ(run.status, 2) << run.out << run.err;
    const fs::path out = store.root() / "hashed";
    run = ts::run(store, {"--export-hashed", out.string(), "--with-certificates"});
    EXPECT_EQ(run.status, 0) << run.err;
    const std::string r = subject_hash_of(root_der), i = subject_hash_of(issuing_der);
    std::vector<std::string> expected = {".revstore-exported", r + ".0", r + ".r0", i + ".0",
                                         i + ".1", i + ".r0"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ts::names_in(out), expected);
    EXPECT_EQ(slurp(out / (i + ".1")), ts::to_pem(signer_der, "CERTIFICATE"));
    const auto verified = openssl({"verify", "-no-CAfile", "-no-CAstore", "-CApath", out.string(),
                                   "-crl_check_all", "-extended_crl", leaf.string()});
    // OpenSSL's lookup takes every certificate of the directory for a
    // trust anchor and then finds no path of the CRL signer's own to the
    // leaf's anchor ("unable to get certificate CRL"): the README names
    // the case.  It must not pass the revoked leaf all the same.
    EXPECT_NE(verified.first, 0) << verified.second;
}
