// Opening the store and reading its directories.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/store/mapped.h"
#include "platform/store/store_testing.h"
#include "platform/x509/x509.hpp"
#include "tests/store/helpers.h"

namespace {

namespace fs = std::filesystem;
using namespace store_test;

// Two calls with the same name need not give the same bytes, since make_crl_der reads the clock
// and signs anew. A test that compares bytes must keep one result, as
// LoadedBytesOutliveChangesToTheirFile does.
ts::Bytes crl_of(const std::string &cn)
{
    ts::CrlSpec spec;
    spec.issuer = {{"CN", cn}};
    return ts::make_crl_der(spec);
}

// Leaves spec.issuer alone, so make_cert_der repeats the subject as the issuer. As with crl_of, a
// second call may give other bytes for the same arguments.
ts::Bytes cert_of(const std::string &cn, const std::string &serial = "01")
{
    ts::CertSpec spec;
    spec.subject = {{"CN", cn}};
    spec.serial_hex = serial;
    return ts::make_cert_der(spec);
}

TEST(Store, CrlsDirIsTheCrlsDirectoryWithItsSeparator)
{
    OpenStore s;
    ASSERT_EQ(s.init(), 0);
    // The path from the helper has no separator at its end while certlib_crls_dir() has one, so a
    // slot name can be put straight after it.
    EXPECT_EQ(std::string(certlib_crls_dir()), s.dir().crls().string() + "/");
}

TEST(Store, InitMakesMissingDirectories)
{
    OpenStore s;
    // Neither "a" nor "b" exists yet, so init has to make the parents as well as the store itself.
    fs::path root = s.dir().root() / "a" / "b";
    // The root is given with a trailing slash on purpose: the last check of this test expects a
    // single "/" before "crls", so init may not double it.
    setenv("CERTLIB_DIR", (root.string() + "/").c_str(), 1);
    ASSERT_EQ(s.init(CERTLIB_CREATE), 0);
    for (const fs::path &p : {root, root / "crls", root / "certs"}) {
        EXPECT_TRUE(fs::is_directory(p)) << p;
        // This checks just the write bit for others; the rest of the mode is not asserted.
        EXPECT_EQ(fs::status(p).permissions() & fs::perms::others_write, fs::perms::none);
    }
    EXPECT_EQ(std::string(certlib_crls_dir()), (root / "crls").string() + "/");
}

// Without the create bit a mistyped store is an error, and a store whose
// parts are missing is empty; neither is made.
TEST(Store, InitForReadingCreatesNothing)
{
    OpenStore s;
    fs::path missing = s.dir().root() / "typo";
    setenv("CERTLIB_DIR", missing.c_str(), 1);
    testing::internal::CaptureStderr();
    EXPECT_NE(s.init(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "certlib: cannot open " + missing.string() + ": No such file or directory\n");
    EXPECT_FALSE(fs::exists(missing));

    fs::path bare = s.dir().root() / "bare";
    fs::create_directory(bare);
    setenv("CERTLIB_DIR", bare.c_str(), 1);
    certlib_reset_for_testing();
    testing::internal::CaptureStderr();
    ASSERT_EQ(s.init(), 0);
    EXPECT_EQ(certlib_iterate_crls(see_crl), 0);
    // Value-initialised, so the spec carries no pattern at all. The search has to succeed on a
    // store without a certs directory and print nothing.
    certspec everything{};
    EXPECT_EQ(certlib_find_cert_spec(&everything, see_cert), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(seen().crls.empty());
    EXPECT_TRUE(seen().certs.empty());
    // Checked after both walks, so it covers directories made late by a walk as well as those made
    // by init.
    EXPECT_TRUE(fs::is_empty(bare));
}

TEST(Store, InitFailsOnAStoreThatIsAFile)
{
    OpenStore s;
    // The first row makes the store itself a file; the second makes a proper store directory whose
    // "crls" is a file. The message must name the file that failed, so the second row expects
    // "other/crls" although CERTLIB_DIR says "other".
    struct {
        fs::path file;   // made a regular file
        fs::path named;  // as CERTLIB_DIR
    } rows[] = {
        {s.dir().root() / "plain", s.dir().root() / "plain"},
        {s.dir().root() / "other" / "crls", s.dir().root() / "other"},
    };
    for (const auto &row : rows) {
        // For the "plain" row the parent is the existing root, which create_directories accepts
        // without an error.
        fs::create_directories(row.file.parent_path());
        std::ofstream(row.file) << "x";
        setenv("CERTLIB_DIR", row.named.c_str(), 1);
        testing::internal::CaptureStderr();
        EXPECT_NE(s.init(), 0) << row.named;
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "certlib: cannot open " + row.file.string() + ": Not a directory\n");
        // Nothing is handed out from a store that is not open.
        EXPECT_NE(certlib_iterate_crls(see_crl), 0);
        EXPECT_TRUE(seen().crls.empty());
    }
}

TEST(Store, InitFailsOnAnUnreadableStore)
{
    // Root may open a directory whatever its mode, so init would succeed and the test would fail
    // for no fault of the store.
    if (geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind root";
    OpenStore s;
    // The root stays readable and just "crls" is closed, so init itself has to open that directory
    // and cannot leave the failure to the first walk.
    fs::permissions(s.dir().crls(), fs::perms::none);
    testing::internal::CaptureStderr();
    EXPECT_NE(s.init(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "certlib: cannot open " + s.dir().crls().string() + ": Permission denied\n");
    // Given back because a later clean-up could not list the directory without its permissions.
    fs::permissions(s.dir().crls(), fs::perms::owner_all);
}

TEST(Store, CrlsComeInNumericSlotOrderAndOtherFilesAreIgnored)
{
    OpenStore s;
    // A slot is a plain decimal number: "01", "x", "1.bak" and "-1" are passed over without a
    // warning. The last name is 2^64, one more than a 64-bit integer holds, so the order may not
    // rest on a conversion that wraps or clips. Sorting as text would fail too, as it puts "10"
    // before "2".
    for (const char *slot : {"10", "9", "0", "100", "2", "01", "x", "1.bak", "-1", "18446744073709551616"})
        s.dir().put_crl(slot, crl_of(std::string("CA ") + slot));
    // "5" is a valid slot name, so this directory earns a warning, unlike the names above that are
    // no slots.
    fs::create_directory(s.dir().crls() / "5");
    ASSERT_EQ(s.init(), 0);

    testing::internal::CaptureStderr();
    certlib_iterate_crls(see_crl);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "certlib: " + s.dir().crls().string() + "/5: not a regular file, skipped\n");
    std::vector<std::string> order = {"0", "2", "9", "10", "100", "18446744073709551616"};
    EXPECT_EQ(slots_of(seen().crls), order);
    for (const crl_entry *e : seen().crls) {
        // Each issuer carries the slot it was written to, so a record that pairs one file's name
        // with another file's contents is caught here.
        EXPECT_EQ(std::string(e->name), std::string("CN=CA ") + e->slot);
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(e->data), e->datalen),
                  s.dir().read_crl(e->slot));
        // The identity of the file that was read.
        struct stat st;
        ASSERT_EQ(stat((s.dir().crls() / e->slot).c_str(), &st), 0);
        EXPECT_EQ(e->dev, static_cast<uint64_t>(st.st_dev));
        EXPECT_EQ(e->ino, static_cast<uint64_t>(st.st_ino));
    }

    // The same records on every walk of the run.
    std::vector<crl_entry *> first = seen().crls;
    // Emptied so that the second walk is seen alone. The comparison below is of pointers, so equal
    // contents in newly made records would not pass.
    seen() = Seen{};
    // The pattern has no key, and "CA" occurs in the issuer of each CRL written above, so the
    // search gives the same list as the plain walk.
    Spec all({"CA"});
    certlib_find_crl_spec(all.get(), see_crl);
    EXPECT_EQ(seen().crls, first);
}

// A large file is mapped: when it shrinks under the run, the pages past
// its new end read as zeros, which the decoders refuse, instead of
// killing the run with SIGBUS.
TEST(Store, AMappedFileThatShrinksKillsNoReader)
{
    ts::CrlSpec spec;
    // The decimal digits are read as hex, so the serials run from 0x1000001 to 0x1050000 and take
    // four bytes each. An entry is then at least 23 bytes (2 for the sequence, 6 for the serial,
    // 15 for the date), and the list passes 1.1 MB.
    for (int i = 1; i <= 50000; i++) {
        ts::Revoked r;
        r.serial_hex = std::to_string(1000000 + i);
        spec.revoked.push_back(r);
    }
    const ts::Bytes big = ts::make_crl_der(spec);
    // Guards the premise: below the threshold the file would not be mapped, and the rest of the
    // test would prove nothing about mappings.
    ASSERT_GE(big.size(), certlib::map_threshold);
    OpenStore s;
    s.dir().put_crl("0", big);
    ASSERT_EQ(s.init(), 0);
    certlib_iterate_crls(see_crl);
    ASSERT_EQ(seen().crls.size(), 1u);
    // The record has been loaded before the cut. 4096 bytes have room for fewer than 180 of the
    // 23-byte entries, so the loop below must run into the zeros.
    fs::resize_file(s.dir().crls() / "0", 4096);

    xtk_x509_crl *crl = seen().crls[0]->crl;
    xtk_integer serial;
    int read = 0;
    for (xtk_x509_revoked *r = xtk_x509_crl_get_revoked(crl); r;
         r = xtk_x509_revoked_get_next(r)) {
        if (!xtk_x509_revoked_get_serial_number(r, serial.get()))
            break;
        read++;
    }
    // The two bounds go together: some entries before the cut must still be read, and the loop
    // must stop before the full 50000, which shows that it did reach the missing part.
    EXPECT_GT(read, 0);
    EXPECT_LT(read, 50000);
}

// The bytes handed out are the run's own: a file that shrinks or is
// written over once loaded changes nothing that the run reads (a mapped
// file that shrank once killed the reader).
TEST(Store, LoadedBytesOutliveChangesToTheirFile)
{
    const ts::Bytes crl = crl_of("CA");
    const std::function<void(const fs::path &)> changes[] = {
        [](const fs::path &p) { fs::resize_file(p, 10); },
        [&](const fs::path &p) {
            // Opening for both reading and writing without trunc keeps the file and its length, so
            // the bytes change in place. The stream is flushed when the lambda ends, before the
            // second walk.
            std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
            f << std::string(crl.size(), 'x');
        },
    };
    for (const auto &change : changes) {
        // A new store for each change, so the second change does not start from a file that the
        // first one has damaged.
        OpenStore s;
        s.dir().put_crl("0", crl);
        ASSERT_EQ(s.init(), 0);
        certlib_iterate_crls(see_crl);
        ASSERT_EQ(seen().crls.size(), 1u);
        change(s.dir().crls() / "0");
        // The walk after the change is the one that counts: it must give the bytes and the name
        // from before it.
        seen() = Seen{};
        certlib_iterate_crls(see_crl);
        ASSERT_EQ(seen().crls.size(), 1u);
        const crl_entry *e = seen().crls[0];
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(e->data), e->datalen), crl);
        EXPECT_EQ(std::string(e->name), "CN=CA");
    }
}

TEST(Store, BadFilesAreSkippedWithOneWarningEach)
{
    OpenStore s;
    s.dir().put_crl("1", crl_of("Good"));
    s.dir().put_crl("2", "not a CRL at all");
    // A valid CRL with bytes after its end is refused as a whole, not cut to the part that
    // decodes.
    s.dir().put_crl("3", crl_of("Good") + "trailing");
    s.dir().put_crl("4", "");
    // A link to nowhere fails at opening, so its warning ends in the system's error text instead
    // of "not a CRL, skipped".
    fs::create_symlink(s.dir().root() / "nowhere", s.dir().crls() / "5");
    s.dir().put_crl("6", crl_of("Also good"));
    s.dir().put_cert("a.pem", ts::to_pem(cert_of("A"), "CERTIFICATE"));
    // The markers and the base64 are well formed, but the text decodes to three zero bytes, which
    // are no certificate.
    s.dir().put_cert("b.pem", "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n");
    s.dir().put_cert(".hidden", "ignored");
    ASSERT_EQ(s.init(), 0);

    std::string crls = s.dir().crls().string() + "/";
    std::string certs = s.dir().certs().string() + "/";
    testing::internal::CaptureStderr();
    certlib_iterate_crls(see_crl);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "certlib: " + crls + "2: not a CRL, skipped\n"
              "certlib: " + crls + "3: not a CRL, skipped\n"
              "certlib: " + crls + "4: not a CRL, skipped\n"
              "certlib: " + crls + "5: No such file or directory\n");
    EXPECT_EQ(slots_of(seen().crls), (std::vector<std::string>{"1", "6"}));

    // Loaded once: the next walk warns no more.
    testing::internal::CaptureStderr();
    // The certificates have not been asked for until now, so the warning on b.pem belongs to this
    // step, while the bad CRLs stay quiet.
    Spec any({"good"});
    certlib_find_crl_spec(any.get(), see_crl);
    certlib_find_cert_spec(any.get(), see_cert);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "certlib: " + certs + "b.pem: no certificate, skipped\n");
    testing::internal::CaptureStderr();
    Spec a({"CN=A"});
    certlib_find_cert_spec(a.get(), see_cert);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // seen() has not been reset since the search for "good", so a total of one also shows that
    // this search matched no certificate.
    ASSERT_EQ(seen().certs.size(), 1u);
    EXPECT_EQ(std::string(seen().certs[0]->file), "a.pem");
}

TEST(Store, CertificatesComeInFileOrderThenInFileOrder)
{
    OpenStore s;
    // Written out of name order, with two certificates in one file: the walk has to sort by file
    // name and keep B1 before B2 within b.pem.
    s.dir().put_cert("b.pem", ts::to_pem(cert_of("B1"), "CERTIFICATE") +
                                  ts::to_pem(cert_of("B2"), "CERTIFICATE"));
    const ts::Bytes a = cert_of("A");
    s.dir().put_cert("a.der", a);
    s.dir().put_cert("c.crt", ts::to_pem(cert_of("C"), "CERTIFICATE"));
    fs::create_directory(s.dir().certs() / "sub");
    ASSERT_EQ(s.init(), 0);

    testing::internal::CaptureStderr();
    // A null spec selects all certificates, just as a spec without patterns does.
    certlib_find_cert_spec(nullptr, see_cert);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "certlib: " + s.dir().certs().string() + "/sub: not a regular file, skipped\n");
    std::vector<std::string> got;
    for (const cert_entry *e : seen().certs)
        got.push_back(std::string(e->file) + " " + xtk_x509_cert_subject(e->cert));
    EXPECT_EQ(got, (std::vector<std::string>{"a.der CN=A", "b.pem CN=B1", "b.pem CN=B2",
                                             "c.crt CN=C"}));
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(seen().certs[0]->data),
                          seen().certs[0]->datalen),
              a);
}

TEST(Store, UnknownPatternIsReportedOncePerRun)
{
    OpenStore s;
    for (const char *slot : {"0", "1", "2"})
        s.dir().put_crl(slot, crl_of("CA"));
    s.dir().put_cert("a.pem", cert_of("A"));
    ASSERT_EQ(s.init(), 0);

    // Three CRLs are matched against the spec, yet each message comes once. EXPIRED=soon is
    // reported like an unknown key, and the second list is reported after the first.
    Spec spec({"NOSUCHKEY=1", "CN=CA", "EXPIRED=soon"}, {"ALSO=2"});
    testing::internal::CaptureStderr();
    certlib_find_crl_spec(spec.get(), see_crl);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "certlib: unknown pattern: NOSUCHKEY=1\n"
              "certlib: unknown pattern: EXPIRED=soon\n"
              "certlib: unknown pattern: ALSO=2\n");
    // CN=CA still matches, and the unknown patterns beside it exclude nothing.
    EXPECT_EQ(seen().crls.size(), 3u);

    // The certificate phase of the same command compiles them again.
    testing::internal::CaptureStderr();
    certlib_find_cert_spec(spec.get(), see_cert);
    // NOSUCHKEY=1 stands in a different spec here but was reported in this run, so ANOTHER=3 is
    // the one new message.
    Spec more({"NOSUCHKEY=1", "ANOTHER=3"});
    certlib_find_crl_spec(more.get(), see_crl);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "certlib: unknown pattern: ANOTHER=3\n");

    // A new run reports anew.
    ASSERT_EQ(s.init(), 0);
    testing::internal::CaptureStderr();
    certlib_find_crl_spec(more.get(), see_crl);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "certlib: unknown pattern: NOSUCHKEY=1\n"
              "certlib: unknown pattern: ANOTHER=3\n");
}

// Whether a key is known does not hang on what the store holds.
TEST(Store, UnknownPatternIsReportedOnAnEmptyStore)
{
    OpenStore s;
    ASSERT_EQ(s.init(), 0);
    // Neither CN nor the dotted OID is reported: a key written as an OID counts as known even when
    // nothing in the store has it.
    Spec spec({"NOSUCHKEY=1", "CN=CA", "1.3.6.1.4.1.99999.7=x"});
    testing::internal::CaptureStderr();
    certlib_find_crl_spec(spec.get(), see_crl);
    certlib_find_cert_spec(spec.get(), see_cert);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "certlib: unknown pattern: NOSUCHKEY=1\n");
}

TEST(Store, FilesAreLeftAsTheyWere)
{
    OpenStore s;
    s.dir().put_crl("0", crl_of("CA"));
    s.dir().put_crl("1", "junk");
    s.dir().put_cert("a.pem", cert_of("A"));
    // Paths and sizes are compared, not contents. The list is sorted because the directory
    // iterator promises no order, and the junk slot is in it, so a skipped file must stay where it
    // is.
    auto snapshot = [&] {
        std::vector<std::string> files;
        for (const auto &e : fs::recursive_directory_iterator(s.dir().root()))
            files.push_back(e.path().string() + "=" +
                            (e.is_regular_file() ? std::to_string(e.file_size()) : "dir"));
        std::sort(files.begin(), files.end());
        return files;
    };
    auto before = snapshot();
    ASSERT_EQ(s.init(), 0);
    testing::internal::CaptureStderr();
    certlib_iterate_crls(see_crl);
    certlib_find_cert_spec(nullptr, see_cert);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(snapshot(), before);
}

} // namespace
