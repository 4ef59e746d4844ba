// Extracting CRLs as PEM or BER, to standard output or a file, and the
// round trips through adding.
#include <gtest/gtest.h>

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/material.h"
#include "tests/support/run.h"

namespace {

// Runs the command-line program on a temporary store and compares exit status, standard output and
// standard error with what the fixture put there. The fixture keeps the DER of its CRLs as
// members, so expectations are built from the very bytes that were stored, wrapped as PEM where
// the run asks for PEM. Tests that need a pipe or a redirection go through a shell command instead
// of an argument vector. The later tests turn from the content to the output file itself: where it
// may lie, when it is replaced, which mode it gets and what a concurrent reader sees.
const ts::Name ca_name = {{"C", "US"}, {"O", "Example Org"}, {"CN", "Example Issuing CA"}};

// Issuer and CRL number are the only inputs; the rest of the spec keeps its defaults. The number
// is what makes two CRLs of one issuer differ, so that a test can tell "01" from "02" in the
// output.
ts::Bytes crl_of(const ts::Name &issuer, const std::string &number)
{
    ts::CrlSpec spec;
    spec.issuer = issuer;
    spec.crl_number_hex = number;
    return ts::make_crl_der(spec);
}

// Expected text for one CRL. Several CRLs in one output are plain concatenation, so pem(crl0) +
// pem(crl7) also says that nothing stands between the blocks.
ts::Bytes pem(const ts::Bytes &der) { return ts::to_pem(der, "X509 CRL"); }

// Binary mode and the streambuf iterator keep every byte, whitespace included. A file that cannot
// be opened gives an empty string and no error, so a missing file shows up as a failed comparison.
std::string read_file(const std::filesystem::path &p)
{
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// Lets unique_ptr own a BIO, which has to be released through OpenSSL and not with delete.
struct bio_free {
    void operator()(BIO *b) const { BIO_free(b); }
};
struct crl_free {
    void operator()(X509_CRL *c) const { X509_CRL_free(c); }
};

// The DER of every CRL that OpenSSL's PEM reader finds in the text.
std::vector<ts::Bytes> openssl_read_pem(const std::string &text)
{
    // The BIO reads straight from the memory of text and takes no copy, so text has to outlive it.
    std::unique_ptr<BIO, bio_free> bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
    std::vector<ts::Bytes> found;
    // The reader returns null at the end of the text and also at a block it cannot parse, and
    // either ends the loop. A damaged block therefore shows as a shorter list, not as an error.
    // Each CRL is freed at the end of its turn.
    while (std::unique_ptr<X509_CRL, crl_free> crl{
               PEM_read_bio_X509_CRL(bio.get(), nullptr, nullptr, nullptr)}) {
        // A null pointer makes i2d_X509_CRL allocate the buffer itself. The bytes are copied into
        // found before OPENSSL_free gives that buffer back.
        unsigned char *der = nullptr;
        int len = i2d_X509_CRL(crl.get(), &der);
        found.emplace_back(reinterpret_cast<char *>(der), static_cast<size_t>(len));
        OPENSSL_free(der);
    }
    return found;
}

// CRLs of one CA in slots 0 and 3 and of another issuer in slot 7; the CA's
// certificate, a user certificate that it issued, and a certificate whose
// issuer has no CRL.
class Extract : public ::testing::Test {
protected:
    // Runs before each test of the fixture. The CRL members are already built by then, because
    // member initialisers run when the fixture is constructed.
    void SetUp() override
    {
        store.put_crl("0", crl0);
        store.put_crl("3", crl3);
        store.put_crl("7", crl7);

        ts::CertSpec ca;
        ca.subject = ca_name;
        // This certificate is stored as PEM and the user's below as DER, so patterns that go
        // through certificates meet both encodings.
        store.put_cert("ca.pem", ts::to_pem(ts::make_cert_der(ca), "CERTIFICATE"));

        ts::CertSpec user;
        user.subject = {{"CN", "Jane Doe"}};
        user.issuer = ca_name;
        // The certificate's own key, 2, differs from the signing key, 0, and its issuer is
        // ca_name. That issuer name is what leads from the user to the CRLs in slots 0 and 3.
        user.key = ts::key(ts::KeyType::ec, 2);
        user.signer = ts::key(ts::KeyType::ec, 0);
        user.ca = false;
        user.subject_alt_names = "email:jane@example.org";
        store.put_cert("user.der", ts::make_cert_der(user));

        ts::CertSpec orphan;
        orphan.subject = {{"CN", "Orphan"}};
        // No slot holds a CRL of this issuer, so a pattern can find the certificate and still end
        // without a CRL. Failures relies on that.
        orphan.issuer = ts::Name{{"CN", "Unknown CA"}};
        orphan.signer = ts::key(ts::KeyType::ec, 3);
        orphan.subject_alt_names = "email:orphan@example.org";
        orphan.ca = false;
        store.put_cert("orphan.pem", ts::to_pem(ts::make_cert_der(orphan), "CERTIFICATE"));
    }

    ts::TempStore store;
    // Slots 0 and 3 share the issuer and differ in the CRL number. A pattern that names the issuer
    // yields both, one that names the user yields crl3 alone.
    const ts::Bytes crl0 = crl_of(ca_name, "01");
    const ts::Bytes crl3 = crl_of(ca_name, "02");
    const ts::Bytes crl7 = crl_of({{"CN", "Other CA"}}, "05");
};

TEST_F(Extract, ToStandardOutput)
{
    // The expected output is complete, so order counts: "7", "0" on the command line still gives
    // slot 0 before slot 7.
    struct Case {
        std::vector<std::string> args;
        ts::Bytes out;
    } cases[] = {
        {{"-e", "3"}, pem(crl3)},
        {{"-e", "-f", "pem", "3"}, pem(crl3)},
        {{"-e", "-f", "ber", "3"}, crl3},
        {{"-e", "7", "0"}, pem(crl0) + pem(crl7)},
        {{"-e", "-f", "ber", "CN=Example Issuing CA"}, crl0 + crl3},
        // The certificate phase: the CA's latest CRL is the user's.
        {{"-e", "jane@example.org"}, pem(crl3)},
        {{"-e", "-f", "ber", "Jane"}, crl3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args.back());
        ts::Result r = ts::run(store, c.args);
        EXPECT_EQ(r.status, 0);
        // Comparing inside EXPECT_TRUE keeps raw DER out of the failure message, which EXPECT_EQ
        // would print.
        EXPECT_TRUE(r.out == c.out);
        EXPECT_EQ(r.err, "");
    }
    // A check that does not lean on pem(): OpenSSL's own reader must find both blocks in the
    // output and decode them to the stored DER.
    EXPECT_EQ(openssl_read_pem(ts::run(store, {"-e", "7", "0"}).out),
              (std::vector<ts::Bytes>{crl0, crl7}));
}

TEST_F(Extract, ToAFileHoldsEverySelectedCrl)
{
    // The file exists with other content before the run, so the exact comparison below would fail
    // if the program appended to it.
    std::filesystem::path out = ts::temp_file("old content that must go\n", "out.pem");
    ts::Result r = ts::run(store, {"-e", "-o", out.string(), "0", "3", "7"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(read_file(out), pem(crl0) + pem(crl3) + pem(crl7));

    // A later run starts the file afresh.
    r = ts::run(store, {"-e", "-f", "ber", "-o", out.string(), "!3"});
    // "!3" selects every slot but 3, which leaves 0 and 7. The file held three PEM blocks before,
    // and nothing of them may remain around the two DER values.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(read_file(out) == crl0 + crl7);

    std::filesystem::path fresh = out.parent_path() / "new.pem";
    r = ts::run(store, {"-e", "-o", fresh.string(), "jane@example.org"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_file(fresh), pem(crl3));
}

TEST_F(Extract, DebugTraceOfEveryWrite)
{
    // With -d there is one line on standard error for each CRL written: two slots give two lines,
    // while the user pattern resolves to one CRL and gives one.
    ts::Result r = ts::run(store, {"-d", "-e", "0", "7"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "Wrote in PEM format.\nWrote in PEM format.\n");
    r = ts::run(store, {"-d", "-e", "-f", "ber", "Jane"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "Wrote in BER format.\n");
}

TEST_F(Extract, Failures)
{
    // The parent directory does not exist, so the file cannot be created there. The check after
    // the loop shows that the program does not make the directory either.
    const std::string nowhere = (store.root() / "no-such-dir" / "out").string();
    // err is the whole of standard error, so the order of the lines is tested too. Format names
    // are matched exactly: "PEM", "Ber" and an empty name are refused as "der" is. A bad format
    // with two selected slots still gives a single message.
    struct Case {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"-e", "99"}, "Not match.\n"},
        {{"-d", "-e", "99"}, "Not certificate match.\nNot match.\n"},
        {{"-d", "-e", "orphan@example.org"},
         "Cert found, but no CRL attached.\nNot certificate match.\nNot match.\n"},
        // The format is looked at only when a CRL is to be written.
        {{"-e", "-f", "der", "99"}, "Not match.\n"},
        {{"-e", "-f", "der", "3"}, "Invalid Format.\n"},
        {{"-e", "-f", "PEM", "3"}, "Invalid Format.\n"},
        {{"-e", "-f", "", "Jane"}, "Invalid Format.\n"},
        {{"-d", "-e", "-f", "Ber", "0", "3"}, "Invalid Format.\n"},
        // The format's line, then the file and why.
        {{"-e", "-o", nowhere, "3"}, "Failure to extract PEM format.\nrevstore: cannot write " +
                                         nowhere + ": No such file or directory\n"},
        {{"-e", "-f", "ber", "-o", nowhere, "3"},
         "Unable to write to output file.\nrevstore: cannot write " + nowhere +
             ": No such file or directory\n"},
        // A write that fails after the file was opened, for root too.
        {{"-e", "-o", "/dev/full", "3"},
         "Failure to extract PEM format.\nrevstore: cannot write /dev/full: No space left on device\n"},
        {{"-e", "-f", "ber", "-o", "/dev/full", "3"},
         "Unable to write to output file.\nrevstore: cannot write /dev/full: No space left on "
         "device\n"},
    };
    for (const Case &c : cases) {
        // Several cases end in the same pattern, so the trace shows the whole argument list to
        // tell them apart.
        std::string shown;
        for (const std::string &a : c.args)
            shown += a + " ";
        SCOPED_TRACE(shown);
        ts::Result r = ts::run(store, c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
    }
    EXPECT_FALSE(std::filesystem::exists(nowhere));
}

// However the path is spelled, -o never writes into the CRL directory.
TEST_F(Extract, NeverIntoTheCrlDirectory)
{
    namespace fs = std::filesystem;
    const fs::path root = store.root();
    // Five ways into the CRL directory from outside: a link to a slot, a link to that link, a
    // dangling link to a name not yet there, a link to the directory itself, and a hard link.
    fs::create_symlink(store.crls() / "0", root / "to-slot");
    fs::create_symlink(root / "to-slot", root / "to-link");
    fs::create_symlink(store.crls() / "new", root / "to-new");
    fs::create_symlink(store.crls(), root / "to-dir");
    // A hard link has no target to follow: its path resolves to itself, outside the directory.
    // Only the identity of the file shows that it is slot 7.
    fs::create_hard_link(store.crls() / "7", root / "hard");
    // The refusal is the same for both formats and comes without the format's own failure line,
    // unlike the write errors in Failures.
    const std::string refused = "revstore: the output file is in the CRL directory, refused\n";
    // The relative spelling is computed from the test's working directory, so it names slot 0 only
    // for a program started in that directory.
    const std::string paths[] = {
        fs::relative(store.crls() / "0").string(),
        (store.crls() / ".." / "crls" / "3").string(),
        (store.crls() / "new").string(),
        (root / "to-slot").string(),
        (root / "to-link").string(),
        (root / "to-new").string(),
        (root / "to-dir" / "3").string(),
        (root / "to-dir" / "new").string(),
        (root / "hard").string(),
    };
    // Taken before the first run. Some paths name a slot "new" that does not exist, and if a
    // refused run created it, it would show as an extra entry here.
    const std::vector<std::string> slots = store.slots();
    for (const char *format : {"pem", "ber"}) {
        for (const std::string &path : paths) {
            SCOPED_TRACE(std::string(format) + " " + path);
            ts::Result r = ts::run(store, {"-e", "-f", format, "-o", path, "0"});
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, refused);
            EXPECT_EQ(store.slots(), slots);
            EXPECT_EQ(store.read_crl("0"), crl0);
            EXPECT_EQ(store.read_crl("3"), crl3);
            EXPECT_EQ(store.read_crl("7"), crl7);
        }
    }
    // Beside the CRL directory, also to a file with two names there,
    // writing goes on.
    std::ofstream(root / "pair") << "old";
    // A second name alone is no ground for refusal. Unlike "hard" above, neither name of this file
    // lies in the CRL directory.
    fs::create_hard_link(root / "pair", root / "pair-too");
    for (const fs::path &path : {root / "beside", root / "pair-too"}) {
        ts::Result r = ts::run(store, {"-e", "-f", "ber", "-o", path.string(), "0"});
        EXPECT_EQ(r.status, 0) << path;
        EXPECT_EQ(read_file(path), crl0);
    }
    EXPECT_EQ(store.read_crl("7"), crl7);
}

// -o /dev/stdout reaches what standard output is through /proc: a pipe
// is written as it stands, a file that it was redirected to is replaced.
TEST_F(Extract, StandardOutputByItsName)
{
    const std::string file = (store.root() / "redirected.pem").string();
    // LC_ALL=C with an empty LANGUAGE keeps messages untranslated. The paths stand in single
    // quotes, so the store's path must not contain one.
    const std::string run = "CERTLIB_DIR='" + store.root().string() + "' LC_ALL=C LANGUAGE= '" +
                            REVSTORE_BIN + "' -e -o /dev/stdout 3";
    // Standard error is merged into the captured output, so any message would break the
    // comparison. In the pipe the status is that of cat, and the output carries the check. In the
    // second command cat opens the file by name after the program has ended, so it reads whatever
    // stands under that name then.
    for (const std::string &command :
         {run + " 2>&1 | cat", "{ " + run + " >'" + file + "' && cat '" + file + "'; } 2>&1"}) {
        SCOPED_TRACE(command);
        const ts::Result r = ts::shell(command);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, pem(crl3));
    }
}

// A failed write to standard output gets the one message of its format.
TEST_F(Extract, AFullStandardOutputGetsOneMessage)
{
    // Listing is here for contrast: its message carries the system's reason, while each extraction
    // format has just its own line.
    struct {
        const char *args;
        std::string err;
    } cases[] = {
        {"-e 3", "Failure to extract PEM format.\n"},
        {"-e -f ber 3", "Unable to write to output file.\n"},
        {"-l 3", "revstore: error writing output: No space left on device\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args);
        // The order of the redirections matters. Standard error is first pointed at the captured
        // output, then standard output alone goes to /dev/full; the other way round, the messages
        // would be lost there too.
        const std::string cmd = "CERTLIB_DIR='" + store.root().string() +
                                "' LC_ALL=C LANGUAGE= '" + REVSTORE_BIN + "' " +
                                c.args + " 2>&1 >/dev/full";
        const ts::Result r = ts::shell(cmd);
        EXPECT_EQ(r.out, c.err);
        EXPECT_EQ(r.status, 1);
    }
}

// Sorted because a directory iterator promises no order. Names with a leading dot are included, so
// a hidden scratch file would be seen as well.
std::vector<std::string> names_in(const std::filesystem::path &dir)
{
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// -o replaces its file only once every CRL is written: a failure or a
// selection of nothing leaves it as it was, and no scratch file stays.
TEST_F(Extract, AFileIsReplacedOnlyWhenEveryCrlIsWritten)
{
    namespace fs = std::filesystem;
    // A directory of its own, so that its listing holds the output file and nothing else unless a
    // scratch file was left behind.
    const fs::path dir = store.root() / "out";
    fs::create_directory(dir);
    const fs::path out = dir / "crls.pem";
    const std::string old = "the CRLs a server reads now\n";
    // args is only the tail of the command line. "-e -o file" goes in front, since options end at
    // the first pattern.
    struct Case {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"99"}, "Not match.\n"},
        {{"-f", "der", "0", "3"}, "Invalid Format.\n"},
        {{"-f", "", "Jane"}, "Invalid Format.\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args.front());
        // Written anew for each case, so that one failure does not carry into the next. The
        // temporary stream is closed at the end of this statement, so the content is on file
        // before the program starts.
        std::ofstream(out, std::ios::binary) << old;
        std::vector<std::string> args = {"-e", "-o", out.string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ts::Result r = ts::run(store, args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(read_file(out), old);
        EXPECT_EQ(names_in(dir), std::vector<std::string>{"crls.pem"});
    }
}

// The new file keeps the mode of the one it replaces, or for a new one
// 0644 under the umask; a symbolic link stays and the file it leads to is
// replaced, a dangling one's target made.
TEST_F(Extract, AReplacedFileKeepsItsModeAndItsLinks)
{
    namespace fs = std::filesystem;
    const fs::path dir = store.root() / "out";
    fs::create_directories(dir / "real");
    const std::string expected = pem(crl3);
    // For a new file the mode is 0644 without the bits of the umask: 022 leaves 0644, 027 leaves
    // 0640. For an existing file the umask plays no part, so 0664 survives even 077.
    struct Mode {
        const char *what;
        std::optional<fs::perms> before;  // none: no file yet
        mode_t mask;
        fs::perms after;
    } modes[] = {
        {"kept", fs::perms(0640), 022, fs::perms(0640)},
        {"kept, though the umask is tighter", fs::perms(0664), 077, fs::perms(0664)},
        {"new", std::nullopt, 022, fs::perms(0644)},
        {"new, under the umask", std::nullopt, 027, fs::perms(0640)},
    };
    for (const Mode &m : modes) {
        SCOPED_TRACE(m.what);
        const fs::path out = dir / "crls.pem";
        // Clears the file of the case before, without which the two "new" cases would find one to
        // replace. Removing a file that is not there is no error.
        fs::remove(out);
        if (m.before) {
            std::ofstream(out) << "old";
            // Set explicitly because the mode the stream creates the file with depends on the
            // umask the tests run under.
            fs::permissions(out, *m.before);
        }
        // The umask belongs to the whole process and is inherited by the program. It is changed
        // only after the old file is prepared and put back right after the run, so that other
        // files are not affected.
        const mode_t saved = umask(m.mask);
        ts::Result r = ts::run(store, {"-e", "-o", out.string(), "3"});
        umask(saved);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(read_file(out), expected);
        EXPECT_EQ(fs::status(out).permissions(), m.after);
    }

    // A relative link, a chain of two, and a dangling one.
    std::ofstream(dir / "real" / "a.pem") << "old";
    fs::permissions(dir / "real" / "a.pem", fs::perms(0600));
    // A relative target is looked up from the directory that holds the link, not from the working
    // directory. So "chain" leads to "link" and on to real/a.pem.
    fs::create_symlink("real/a.pem", dir / "link");
    fs::create_symlink("link", dir / "chain");
    fs::create_symlink(dir / "real" / "new.pem", dir / "dangling");
    for (const char *name : {"link", "chain", "dangling"}) {
        SCOPED_TRACE(name);
        ts::Result r = ts::run(store, {"-e", "-o", (dir / name).string(), "3"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        // Renaming the new file over the link's own name would leave a regular file here, though
        // the content would read the same.
        EXPECT_TRUE(fs::is_symlink(dir / name));
        EXPECT_EQ(read_file(dir / name), expected);
    }
    // Replaced twice by now, through "link" and through "chain", and still with the mode it was
    // given above.
    EXPECT_EQ(fs::status(dir / "real" / "a.pem").permissions(), fs::perms(0600));
    // new.pem was made through the dangling link. Both listings are exact, so a scratch file left
    // in either directory would show; crls.pem comes from the mode cases above.
    EXPECT_EQ(names_in(dir / "real"), (std::vector<std::string>{"a.pem", "new.pem"}));
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"chain", "crls.pem", "dangling",
                                                         "link", "real"}));
    // A loop of links has no file to replace.
    fs::create_symlink("loop-b", dir / "loop-a");
    fs::create_symlink("loop-a", dir / "loop-b");
    ts::Result r = ts::run(store, {"-e", "-o", (dir / "loop-a").string(), "3"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Failure to extract PEM format.\nrevstore: cannot write " +
                         (dir / "loop-a").string() + ": Too many levels of symbolic links\n");
}

// A reader that reads the file over and over while large extractions
// replace it finds the old content or a new one whole, never a part.
TEST(ExtractWhileRead, AReaderNeverSeesAPartialFile)
{
    namespace fs = std::filesystem;
    ts::TempStore store;
    // Six CRLs with 4000 entries each make the output large, so a file written in place would stay
    // incomplete long enough for the reader to catch it.
    for (int slot = 0; slot < 6; slot++) {
        ts::CrlSpec spec;
        spec.issuer = {{"CN", "CA " + std::to_string(slot)}};
        for (int i = 0; i < 4000; i++)
            spec.revoked.push_back({.serial_hex = std::to_string(10000 + i)});
        store.put_crl(std::to_string(slot), ts::make_crl_der(spec));
    }
    const fs::path out = store.root() / "crls.pem";
    const std::string old = "the CRLs a server reads now\n";
    std::ofstream(out, std::ios::binary) << old;
    const std::vector<std::vector<std::string>> selections = {
        {"0", "1", "2", "3", "4", "5"}, {"5", "4", "3"}};
    // Every content the reader may see: the old text at index 0, then the output of each
    // selection. These come from standard output, so the file must also equal what a run without
    // -o prints.
    std::vector<std::string> wholes = {old};
    for (const std::vector<std::string> &selection : selections) {
        std::vector<std::string> args = {"-e"};
        args.insert(args.end(), selection.begin(), selection.end());
        wholes.push_back(ts::run(store, args).out);
    }

    std::atomic<bool> done = false;
    std::atomic<int> reads = 0, partial = 0;
    std::thread reader([&] {
        while (!done) {
            // The file is opened by name on each pass. Should it be missing for a moment,
            // read_file returns an empty string, which is not among the wholes and counts as
            // partial.
            const std::string seen = read_file(out);
            if (std::find(wholes.begin(), wholes.end(), seen) == wholes.end())
                partial++;
            reads++;
        }
    });
    for (int round = 0; round < 10; round++) {
        std::vector<std::string> args = {"-e", "-o", out.string()};
        const std::vector<std::string> &selection = selections[round % 2];
        args.insert(args.end(), selection.begin(), selection.end());
        // A non-fatal check on purpose of control flow: an ASSERT would return from the test with
        // the thread still joinable, and its destructor would then end the process.
        EXPECT_EQ(ts::run(store, args).status, 0);
    }
    // Must come before the join, as the reader loops until it sees the flag.
    done = true;
    reader.join();
    EXPECT_EQ(partial, 0) << "of " << reads << " reads";
    // Without enough reads the zero above would prove nothing.
    EXPECT_GT(reads, 10);
    // The last round is 9, which is odd and so uses selections[1], whose output is wholes[2].
    EXPECT_EQ(read_file(out), wholes[2]);
}

TEST(RoundTrip, AddThenExtract)
{
    ts::CrlSpec spec;
    spec.crl_number_hex = "2a";
    // One entry with a reason and one without, so both shapes have to come back unchanged.
    spec.revoked = {{.serial_hex = "1f2e", .reason = 1}, {.serial_hex = "03"}};
    const ts::Bytes der = ts::make_crl_der(spec);

    ts::TempStore store;
    // The CRL is passed on standard input. The store is empty, so it lands in slot 0; the
    // extraction below depends on that, hence ASSERT.
    ASSERT_EQ(ts::run(store, {"-a"}, der).status, 0);
    ts::Result r = ts::run(store, {"-e", "-f", "ber", "0"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out == der) << "BER out differs from BER in";

    // The same CRL again, now as PEM. It is not refused as a duplicate but takes slot 1, and it
    // must come out with the same DER.
    ASSERT_EQ(ts::run(store, {"-a"}, ts::to_pem(der, "X509 CRL")).status, 0);
    r = ts::run(store, {"-e", "1"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(openssl_read_pem(r.out), std::vector<ts::Bytes>{der});
}

} // namespace
