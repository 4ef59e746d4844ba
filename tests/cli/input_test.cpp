// The input of -a and -l -i: PEM bundles, CRL files listed without storing
// them, and input too large to take.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/material.h"
#include "tests/support/run.h"

namespace {

// Feeds CRLs to revstore as DER, as PEM bundles, from files, endless devices and a FIFO, and
// checks which slots are filled, which messages appear and which status is returned. The helpers
// below make CRLs of one CA that differ in number and signing key, and the certificate that
// vouches for them. The ListFile fixture sets up a store that listing a file must never change.
// Two tests lower a resource limit of the test process so that the child inherits it, and put it
// back after the run because later tests share the process.
const ts::Name ca_name = {{"O", "Example Org"}, {"CN", "Example CA"}};
const char ca_text[] = "O=Example Org, CN=Example CA";
const char unknown[] = "Unknown format given.\n";
const char too_large[] = "revstore: input larger than 1 GiB; refused.\n";

// The issuer name is the same for every key. Key 0 matches the certificate from ca_cert, as the
// VERIFIED=yes case below relies on; key 1 gives a CRL that names the same CA but whose signature
// that certificate refutes. The number is given as hex digits and decides which CRL is newer.
ts::Bytes crl_numbered(const char *number, int key = 0)
{
    ts::CrlSpec spec;
    spec.issuer = ca_name;
    spec.signer = ts::key(ts::KeyType::ec, key);
    spec.crl_number_hex = number;
    return ts::make_crl_der(spec);
}

ts::Bytes pem(const ts::Bytes &der) { return ts::to_pem(der, "X509 CRL"); }

// The result is PEM, so it can be joined with the output of pem() to form a bundle.
ts::Bytes ca_cert()
{
    ts::CertSpec spec;
    spec.subject = ca_name;
    return ts::to_pem(ts::make_cert_der(spec), "CERTIFICATE");
}

// A snapshot of the CRL directory, to show that nothing changed.
std::vector<std::pair<std::string, std::string>> contents(const ts::TempStore &store)
{
    // Slot names are paired with their bytes, so comparing two snapshots also finds a CRL that was
    // overwritten in its own slot.
    std::vector<std::pair<std::string, std::string>> out;
    for (const std::string &slot : store.slots())
        out.emplace_back(slot, store.read_crl(slot));
    return out;
}

TEST(Bundle, AddStoresEveryCrlInOrder)
{
    const ts::Bytes first = crl_numbered("05"), second = crl_numbered("06");
    // The armour lines are well formed and only the body is bad, so this still counts as a block.
    const ts::Bytes garbage = "-----BEGIN X509 CRL-----\n*** not base64 ***\n-----END X509 CRL-----\n";
    struct Case {
        const char *what;
        ts::Bytes input;
        std::vector<std::string> present;  // slots taken before
        // The slots that the input should fill, with the DER bytes expected there: the input is
        // PEM, but the store holds the decoded CRL.
        std::vector<std::pair<std::string, ts::Bytes>> stored;
        // The expected standard error with -d. "Not BER format." comes once for the whole input
        // and once more for each block that is no CRL. The slot lines appear only when the input
        // has more than one block, so a CRL followed by a certificate gets one and a CRL followed
        // by loose text does not.
        std::string trace;
    } cases[] = {
        {"two CRLs", pem(first) + pem(second), {}, {{"0", first}, {"1", second}},
         "Not BER format.\nThis is a CRL.\nThis is a CRL.\nPEM format detected.\n"
         "CRL stored in slot 0.\nCRL stored in slot 1.\n"},
        {"each under its own lowest free slot", pem(first) + pem(second), {"1"},
         {{"0", first}, {"2", second}},
         "Not BER format.\nThis is a CRL.\nThis is a CRL.\nPEM format detected.\n"
         "CRL stored in slot 0.\nCRL stored in slot 2.\n"},
        {"a certificate before its CRL", ca_cert() + pem(first), {}, {{"0", first}},
         "Not BER format.\nNot BER format.\nThis is a CRL.\nPEM format detected.\n"
         "CRL stored in slot 0.\n"},
        {"a certificate after the CRL", pem(first) + ca_cert(), {}, {{"0", first}},
         "Not BER format.\nThis is a CRL.\nNot BER format.\nPEM format detected.\n"
         "CRL stored in slot 0.\n"},
        {"a CRL, then a block that is no base64", pem(first) + garbage, {}, {{"0", first}},
         "Not BER format.\nThis is a CRL.\nNot BER format.\nPEM format detected.\n"
         "CRL stored in slot 0.\n"},
        // One block is no bundle: the traces stay those of a single CRL.
        {"a CRL, then text without armour", pem(first) + "garbage\x01\x02\n", {}, {{"0", first}},
         "Not BER format.\nThis is a CRL.\nPEM format detected.\n"},
        {"text between the blocks", "CRL 5\n" + pem(first) + "\nCRL 6\n" + pem(second) + "end\n",
         {}, {{"0", first}, {"1", second}},
         "Not BER format.\nThis is a CRL.\nThis is a CRL.\nPEM format detected.\n"
         "CRL stored in slot 0.\nCRL stored in slot 1.\n"},
    };
    const ts::Bytes occupant = crl_numbered("01");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case runs without and with -d, both times on a fresh store, to show that tracing
        // adds text but changes nothing in what is stored.
        for (bool debug : {false, true}) {
            ts::TempStore store;
            // Starts with the slots taken before and grows by those the run should fill. With slot
            // 1 taken, the two CRLs go to 0 and 2.
            std::vector<std::string> slots = c.present;
            for (const std::string &slot : c.present)
                store.put_crl(slot, occupant);
            std::vector<std::string> args = {"-a"};
            if (debug)
                args.insert(args.begin(), "-d");
            ts::Result r = ts::run(store, args, c.input);
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, debug ? c.trace : "");
            for (const auto &[slot, bytes] : c.stored) {
                EXPECT_EQ(store.read_crl(slot), bytes) << slot;
                slots.push_back(slot);
            }
            // In that case the names were gathered as 1, 0, 2 and have to be put in order before
            // the comparison.
            std::sort(slots.begin(), slots.end());
            EXPECT_EQ(store.slots(), slots);
        }
    }
}

TEST(Bundle, WithoutAnyCrlOrWithARefutedOneNothingIsStored)
{
    // The forged CRL has the same issuer name but is signed with key 1.
    const ts::Bytes genuine = crl_numbered("05"), forged = crl_numbered("06", 1);
    struct Case {
        const char *what;
        ts::Bytes input;
        std::string err;
        std::string trace;
    } cases[] = {
        // As a single certificate block fails.
        {"two certificates", ca_cert() + ca_cert(), unknown,
         std::string("Not BER format.\nNot BER format.\n") + unknown},
        {"a CRL signed by another key", pem(genuine) + pem(forged),
         "revstore: no certificate of the CRL's issuer in the store vouches for its "
         "signature; nothing stored.\n",
         ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ts::TempStore store;
        // A signature can be refuted only with the issuer's certificate in the store. The stores
        // of the test above have none, and there the CRLs are accepted without a warning.
        store.put_cert("ca.pem", ca_cert());
        ts::Result r = ts::run(store, {"-a"}, c.input);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
        // In the second case the genuine CRL comes first in the bundle, and even so it must not be
        // stored.
        EXPECT_EQ(store.slots(), std::vector<std::string>{});
        // An empty trace means that the case has no run with -d.
        if (!c.trace.empty()) {
            r = ts::run(store, {"-d", "-a"}, c.input);
            EXPECT_EQ(r.err, c.trace);
        }
    }
}

// A file-size limit between the sizes of a bundle's two CRLs fails the
// second: the first, already stored, is taken back.
TEST(Bundle, AllOrNone)
{
    const ts::Bytes small = crl_numbered("05");
    ts::CrlSpec spec;
    spec.issuer = ca_name;
    spec.crl_number_hex = "06";
    // Two hundred entries make this CRL much larger than the other one, which has none.
    spec.revoked.resize(200);
    const ts::Bytes large = ts::make_crl_der(spec);
    // The limit set below is twice the small size. This makes sure that it lies between the two:
    // the small CRL can be written whole and the large one cannot.
    ASSERT_LT(small.size() * 2, large.size());
    ts::TempStore store;
    // Slot 1 is taken beforehand, so the new CRL goes to slot 0, and taking it back must not touch
    // the older one, although the bytes are the same.
    store.put_crl("1", small);
    // The bundle is written before the limit is lowered, because the limit holds for files written
    // by this process too.
    const std::string input = ts::temp_file(pem(small) + pem(large), "bundle.pem").string();
    rlimit old_limit;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    rlimit limit = old_limit;
    // Only the soft limit is lowered. The hard one stays, so the old value can be restored without
    // special rights.
    limit.rlim_cur = small.size() * 2;
    // The child inherits both: the limit and the ignored signal.
    auto old_handler = signal(SIGXFSZ, SIG_IGN);
    // By now SIGXFSZ is ignored. By default it would kill the process at the limit; ignored, it
    // lets the write fail with the error "File too large", which is the path under test.
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    ts::Result r = ts::run(store, {"-a", "-i", input});
    // Undone in reverse order, so that the low limit is never in force while the signal can kill
    // the test program.
    setrlimit(RLIMIT_FSIZE, &old_limit);
    signal(SIGXFSZ, old_handler);

    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("File too large"), std::string::npos) << r.err;
    EXPECT_EQ(store.slots(), std::vector<std::string>{"1"});
    EXPECT_EQ(store.read_crl("1"), small);
}

// A store with CRL 5 of the CA and its certificate; the files hold CRL 4
// (older: adding it would be a rollback), CRL 6 (newer) or both.
class ListFile : public ::testing::Test {
protected:
    ts::TempStore store;
    const ts::Bytes stored = crl_numbered("05");
    const ts::Bytes older = crl_numbered("04");
    const ts::Bytes newer = crl_numbered("06");

    void SetUp() override
    {
        store.put_crl("0", stored);
        store.put_cert("ca.pem", ca_cert());
    }

    // Returns the path as text because a listing with -i shows it where the slot number of a
    // stored CRL would stand.
    std::string file(const ts::Bytes &bytes, const std::string &name)
    {
        return ts::temp_file(bytes, name).string();
    }

    // Runs -l -i and checks that the store is as it was.
    ts::Result list(const std::string &path, const std::vector<std::string> &patterns = {},
                    bool verbose = false)
    {
        auto before = contents(store);
        std::vector<std::string> args = {"-l", "-i", path};
        if (verbose)
            args.insert(args.begin(), "-v");
        // The patterns go last, since nothing after the first pattern is read as an option.
        args.insert(args.end(), patterns.begin(), patterns.end());
        ts::Result r = ts::run(store, args);
        // EXPECT and not ASSERT: a fatal assertion returns without a value and cannot be used in a
        // function that returns a result.
        EXPECT_EQ(contents(store), before);
        return r;
    }
};

TEST_F(ListFile, SelectsAmongTheFilesCrlsWithTheStoreAsContext)
{
    const std::string der_new = file(newer, "new.crl"), der_old = file(older, "old.crl");
    const std::string pem_new = file(pem(newer), "new.pem");
    // The certificate is block 1, so the CRLs are named with :2 and :3. The count includes blocks
    // that hold no CRL.
    const std::string bundle = file(ca_cert() + pem(older) + pem(newer), "bundle.pem");
    auto line = [](const std::string &name) { return name + ") CRL: " + ca_text + "\n"; };
    // The store holds CRL 5 and the CA's certificate, and the patterns are judged against them:
    // CRL 4 is superseded, CRL 6 is not, and both can be verified. In the bundle SUPERSEDED=yes
    // therefore picks block 2, and its negation block 3. A file without a match gives status 1 and
    // no message.
    struct Case {
        std::string path;
        std::vector<std::string> patterns;
        std::string out;
        int status;
    } cases[] = {
        {der_new, {}, line(der_new), 0},
        {pem_new, {}, line(pem_new), 0},
        {bundle, {}, line(bundle + ":2") + line(bundle + ":3"), 0},
        {der_new, {"VERIFIED=yes"}, line(der_new), 0},
        {der_new, {"VERIFIED=unknown"}, "", 1},
        {der_new, {"SUPERSEDED=yes"}, "", 1},
        {der_new, {"SUPERSEDED=no"}, line(der_new), 0},
        {der_old, {"SUPERSEDED=yes"}, line(der_old), 0},
        {bundle, {"SUPERSEDED=yes"}, line(bundle + ":2"), 0},
        {bundle, {"!SUPERSEDED=yes"}, line(bundle + ":3"), 0},
        // Slots name stored CRLs only.
        {der_new, {"0"}, "", 1},
        {der_new, {"CN=Example CA"}, line(der_new), 0},
        {der_new, {"CN=Other CA"}, "", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path + (c.patterns.empty() ? "" : " " + c.patterns[0]));
        ts::Result r = list(c.path, c.patterns);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
    }
}

// The file's name comes from outside: it is escaped where a slot would
// stand, so that it cannot forge lines or turn the text around.
TEST_F(ListFile, TheFileNameIsEscaped)
{
    const std::string path = file(newer, "evil\x1b[2J\n0 ) CRL: \xe2\x80\xae.crl");
    // Only the file name needs escaping, so the directory is split off, with its slash, and
    // expected unchanged.
    const std::string dir = path.substr(0, path.rfind('/') + 1);
    ts::Result r = list(path);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // Each escaped byte becomes a backslash and two uppercase hex digits, so the newline turns
    // into \0A and the three bytes near the end into three such groups. Spaces, brackets and the
    // colon stay, but without the newline the imitated listing line cannot start a line of its
    // own.
    EXPECT_EQ(r.out, dir + "evil\\1B[2J\\0A0 ) CRL: \\E2\\80\\AE.crl) CRL: " + ca_text + "\n");
}

TEST_F(ListFile, ReportIsTheOneOfAStoredCrl)
{
    const std::string path = file(stored, "same.crl");
    ts::Result from_store = ts::run(store, {"-v", "-l", "0"});
    ASSERT_EQ(from_store.status, 0);
    ts::Result r = list(path, {}, true);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // The file holds the same bytes as slot 0, so the reports may differ only in how they begin.
    // The three characters "0 )" are cut off and replaced by the path and a bracket; all that
    // follows must be equal.
    EXPECT_EQ(r.out, path + ")" + from_store.out.substr(std::string("0 )").size()));
}

TEST_F(ListFile, BadFilesFail)
{
    const std::string missing = (store.root() / "missing.crl").string();
    const std::string text = file("no CRL here\n", "text.crl");
    // The first two cases show that a missing file gives the same message with a pattern as
    // without one. The last two use a good file, so the pattern alone is at fault; for DUE a value
    // that cannot be read is reported just like an unknown name.
    struct Case {
        std::string path;
        std::vector<std::string> patterns;
        std::string err;
    } cases[] = {
        {missing, {}, missing + ": No such file or directory\n"},
        {missing, {"VERIFIED=yes"}, missing + ": No such file or directory\n"},
        {text, {}, "Input is neither PEM-encoded nor BER-encoded; unable to continue.\n"},
        {file(newer, "new.crl"), {"FOO=bar"}, "certlib: unknown pattern: FOO=bar\n"},
        {file(newer, "new.crl"), {"DUE=soon"}, "certlib: unknown pattern: DUE=soon\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        ts::Result r = list(c.path, c.patterns);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
    }
}

TEST_F(ListFile, ExtractAndRemoveIgnoreTheInputFile)
{
    const std::string path = file(newer, "new.crl");
    ts::Result r = ts::run(store, {"-e", "-f", "ber", "-i", path, "0"});
    EXPECT_EQ(r.status, 0);
    // The bytes are those of CRL 5 in slot 0, not of CRL 6 in the file.
    EXPECT_EQ(r.out, stored);
    // The remove has to come after the extraction, as it empties the slot that was read.
    r = ts::run(store, {"-r", "-i", path, "0"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(store.slots(), std::vector<std::string>{});
}

// A file of that size that takes no room.
bool make_sparse(const std::filesystem::path &path, off_t size)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const bool made = fd >= 0 && ftruncate(fd, size) == 0;
    if (fd >= 0)
        close(fd);
    return made;
}

// Endless or huge input is refused before it is held in memory.  A CPU
// limit, inherited by the child, guards against a reader that never ends.
// A text that reads as a URL of a scheme that is not fetched is named as
// one, for each operation that takes -i, and nothing is stored; a file of
// that name is still read as a file.
TEST(InputScheme, AnUnsupportedSchemeIsNamedAsOne)
{
    ts::TempStore store;
    const std::string said = ": the URL scheme %s is not supported; only http, https, "
                             "ldap and file URLs are fetched\n";
    struct Case {
        std::vector<std::string> args;
        std::string url_shown, scheme;
    } cases[] = {
        {{"-a", "-i", "ftp://host/x.crl"}, "ftp://host/x.crl", "ftp"},
        {{"-a", "-i", "sftp://user:secret@host/x.crl"}, "sftp://***:***@host/x.crl", "sftp"},
        {{"-l", "-i", "gopher://host/x.crl"}, "gopher://host/x.crl", "gopher"},
        {{"--status", "-i", "ldaps://host/cn=x"}, "ldaps://host/cn=x", "ldaps"},
        {{"--status", "-i", "X-Web+2.0://host/"}, "X-Web+2.0://host/", "X-Web+2.0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args.back());
        ts::Result r = ts::run(store, c.args);
        std::string err = said;
        err.replace(err.find("%s"), 2, c.scheme);
        EXPECT_EQ(r.err, "revstore: " + c.url_shown + err);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.status, 1);
    }
    // No scheme: a missing file as before.
    for (const char *path : {"2ftp://host/x", "ftp:/host/x", "f_p://host/x"}) {
        ts::Result r = ts::run(store, {"-a", "-i", path});
        EXPECT_EQ(r.err, std::string(path) + ": No such file or directory\n");
        EXPECT_EQ(r.status, 1);
    }
    EXPECT_TRUE(store.slots().empty());

    // "ftp://x.crl" names the file x.crl in the directory "ftp:".
    const std::filesystem::path dir = ts::temp_file("", "cwd").parent_path();
    std::filesystem::create_directory(dir / "ftp:");
    ts::Bytes der = crl_numbered("01");
    std::ofstream(dir / "ftp:" / "x.crl", std::ios::binary) << der;
    ts::Result r = ts::shell("cd '" + dir.string() + "' && CERTLIB_DIR='" +
                             store.root().string() + "' '" REVSTORE_BIN "' -a -i ftp://x.crl 2>&1");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(store.read_crl("0"), der);
}

TEST(InputLimit, LargerThanOneGibibyteIsRefused)
{
    ts::TempStore store;
    const std::filesystem::path sparse = store.root() / "sparse.crl";
    ASSERT_TRUE(make_sparse(sparse, (off_t{1} << 30) + 1));
    rlimit old_limit;
    ASSERT_EQ(getrlimit(RLIMIT_CPU, &old_limit), 0);
    rusage used;
    ASSERT_EQ(getrusage(RUSAGE_SELF, &used), 0);
    rlimit limit = old_limit;
    limit.rlim_cur = static_cast<rlim_t>(used.ru_utime.tv_sec + used.ru_stime.tv_sec + 120);
    ASSERT_EQ(setrlimit(RLIMIT_CPU, &limit), 0);
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"-a", "-i", "/dev/zero"},
          std::vector<std::string>{"-a", "-i", sparse.string()},
          std::vector<std::string>{"-l", "-i", "/dev/zero"}}) {
        SCOPED_TRACE(args[0] + " " + args[2]);
        ts::Result r = ts::run(store, args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, too_large);
        EXPECT_EQ(store.slots(), std::vector<std::string>{});
    }
    setrlimit(RLIMIT_CPU, &old_limit);
}

// Certificates for --status, from a file, a device or standard input,
// stop where a file of certs/ would: at 64 MiB, as soon as more is read.
TEST(InputLimit, CertificatesStopAtTheLimitOfTheStoresFiles)
{
    ts::TempStore store;
    const std::filesystem::path sparse = store.root() / "sparse.pem";
    ASSERT_TRUE(make_sparse(sparse, (off_t{64} << 20) + 1));
    const std::string prefix = "CERTLIB_DIR='" + store.root().string() + "' LC_ALL=C LANGUAGE= '" +
                               REVSTORE_BIN + "' --status -i ";
    for (const std::string &command :
         {prefix + "/dev/zero 2>&1", prefix + "'" + sparse.string() + "' 2>&1",
          prefix + "- </dev/zero 2>&1", "cat /dev/zero | " + prefix + "- 2>&1"}) {
        SCOPED_TRACE(command);
        ts::Result r = ts::shell(command);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "revstore: input larger than 64 MiB; refused.\n");
    }
}

TEST(InputLimit, FifosAreStillRead)
{
    ts::TempStore store;
    const ts::Bytes der = crl_numbered("05");
    const std::filesystem::path fifo = store.root() / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Opening a FIFO for writing blocks until a reader opens it, so the writer needs its own
    // thread while this one runs the program.
    std::thread writer([&] {
        int fd = open(fifo.c_str(), O_WRONLY);
        if (fd < 0)
            return;
        ssize_t ignored = write(fd, der.data(), der.size());
        (void)ignored;
        close(fd);
    });
    ts::Result r = ts::run(store, {"-a", "-i", fifo.string()});
    // Should revstore not have opened the FIFO, this lets the writer go.
    int unblock = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    // The open above does not block, with or without a writer, and gives a writer still waiting
    // the reader it needs, so the join can return. The descriptor is closed only afterwards, to
    // keep that reader in place.
    writer.join();
    if (unblock >= 0)
        close(unblock);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(store.slots(), std::vector<std::string>{"0"});
    // A FIFO has no useful size, so this shows that the input is read to its end and arrives
    // whole.
    EXPECT_EQ(store.read_crl("0"), der);
}

} // namespace
