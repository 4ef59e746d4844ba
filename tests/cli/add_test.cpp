// Adding a CRL: encodings, slots, debug traces, bad input, read errors and
// writers running at the same time.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/resource.h>

#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/material.h"
#include "tests/support/regex.h"
#include "tests/support/run.h"

namespace {

// Which of the two comes out tells how far an input got: neither when no encoding was recognised,
// unknown when PEM armour decoded but held something other than a complete CRL.
const char neither[] = "Input is neither PEM-encoded nor BER-encoded; unable to continue.\n";
const char unknown[] = "Unknown format given.\n";

// ECDSA signatures differ on every call: keep what was made.
ts::Bytes crl_numbered(int number)
{
    ts::CrlSpec spec;
    // The decimal digits are taken as hex, so 9 gives "10", which is 0x10. Different arguments
    // still give different CRL numbers, and none gives zero for the arguments used here.
    spec.crl_number_hex = std::to_string(number + 1);
    return ts::make_crl_der(spec);
}

ts::Bytes cert_der()
{
    ts::CertSpec spec;
    spec.subject = {{"CN", "Not a CRL"}};
    return ts::make_cert_der(spec);
}

TEST(Add, StoresTheBerBytesOfEitherEncoding)
{
    const ts::Bytes der = crl_numbered(0);
    // Every input is built from this one der: a second call would sign anew, and the comparisons
    // with der below would fail.
    const ts::Bytes pem = ts::to_pem(der, "X509 CRL");
    struct Case {
        const char *what;
        ts::Bytes input;
    } cases[] = {
        {"BER", der},
        {"PEM", pem},
        {"PEM, another label", ts::to_pem(der, "WHATEVER")},
        {"PEM with CR LF", std::regex_replace(pem, std::regex("\n"), "\r\n")},
        {"PEM between other text", "Example CRL\n\n" + pem + "\nsee the web site\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ts::TempStore store;
        ts::Result r = ts::run(store, {"-a"}, c.input);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "");
        ASSERT_EQ(store.slots(), std::vector<std::string>{"0"});
        EXPECT_EQ(store.read_crl("0"), der);

        // The same from a file, which then takes the next slot.
        r = ts::run(store, {"-a", "-i", ts::temp_file(c.input).string()});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        // The extra parentheses keep the comma between the braces from splitting the macro's
        // arguments; a list of one element needs none.
        ASSERT_EQ(store.slots(), (std::vector<std::string>{"0", "1"}));
        EXPECT_EQ(store.read_crl("1"), der);
    }
}

TEST(Add, TakesTheLowestFreeSlot)
{
    // Gaps are filled before the end is extended: 0 and 2 leave 1, 1 and 3 leave 0. The last row
    // goes to two digits, where slots have to be counted as numbers to find 10 between 9 and 11.
    struct Case {
        std::vector<std::string> present;
        std::string taken;
    } cases[] = {
        {{"0", "1"}, "2"},
        {{"0", "2"}, "1"},
        {{"1", "3"}, "0"},
        {{"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "11"}, "10"},
    };
    // The new CRL has number 1 and those already present number 2, so der found in a slot can only
    // be what this run stored.
    const ts::Bytes der = crl_numbered(0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.taken);
        ts::TempStore store;
        for (const std::string &slot : c.present)
            store.put_crl(slot, crl_numbered(1));
        ts::Result r = ts::run(store, {"-a"}, der);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        // One slot more than before shows that the new CRL did not replace one that was present.
        EXPECT_EQ(store.slots().size(), c.present.size() + 1);
        EXPECT_EQ(store.read_crl(c.taken), der);
    }
}

TEST(Add, SlotFreedByRemovalIsTakenAgain)
{
    ts::TempStore store;
    for (int i = 0; i < 3; i++)
        ASSERT_EQ(ts::run(store, {"-a"}, crl_numbered(i)).status, 0);
    ASSERT_EQ(ts::run(store, {"-r", "1"}).status, 0);
    // Number 9 is used by none of the three CRLs before, so the content of slot 1 tells the new
    // CRL from the removed one.
    const ts::Bytes again = crl_numbered(9);
    ts::Result r = ts::run(store, {"-a"}, again);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(store.read_crl("1"), again);
    EXPECT_EQ(store.slots(), (std::vector<std::string>{"0", "1", "2"}));
}

TEST(Add, DebugTraces)
{
    const ts::Bytes der = crl_numbered(0);
    // The traces show the order of the attempts: BER first, then PEM. The certificate gets "Not
    // BER format." twice, for the armoured text and for the bytes decoded from it; plain text gets
    // it once, as there is nothing to decode.
    struct Case {
        const char *what;
        ts::Bytes input;
        std::string err;
        int status;
    } cases[] = {
        {"BER", der, "This is a CRL.\nBER format detected.\n", 0},
        {"PEM", ts::to_pem(der, "X509 CRL"),
         "Not BER format.\nThis is a CRL.\nPEM format detected.\n", 0},
        {"PEM of a certificate", ts::to_pem(cert_der(), "CERTIFICATE"),
         std::string("Not BER format.\nNot BER format.\n") + unknown, 1},
        {"neither", "plain text\n", std::string("Not BER format.\n") + neither, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ts::TempStore store;
        ts::Result r = ts::run(store, {"-d", "-a"}, c.input);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
    }
}

TEST(Add, BadInputStoresNothing)
{
    const ts::Bytes der = crl_numbered(0);
    // The fixed seed gives the same 2000 bytes on every run, so a failure can be repeated.
    std::mt19937 gen(7);
    ts::Bytes noise;
    for (int i = 0; i < 2000; i++)
        noise += static_cast<char>(gen() & 0xff);
    // Excess or missing bytes refuse the whole input. The same damage gives neither in bare DER
    // and unknown inside sound armour. The trailing NUL is added as a string of length 1, because
    // der + "\0" would append nothing.
    struct Case {
        const char *what;
        ts::Bytes input;
        const char *err;
    } cases[] = {
        {"empty", "", neither},
        {"random bytes", noise, neither},
        {"truncated DER", der.substr(0, der.size() - 20), neither},
        {"DER cut after its first bytes", der.substr(0, 5), neither},
        {"DER with trailing bytes", der + "trailing", neither},
        {"DER with a trailing NUL", der + std::string(1, '\0'), neither},
        {"PEM body not base64", "-----BEGIN X509 CRL-----\n*** not base64 ***\n-----END X509 CRL-----\n",
         neither},
        {"PEM without its end line", ts::to_pem(der, "X509 CRL").substr(0, 200), neither},
        {"PEM with an empty body", "-----BEGIN X509 CRL-----\n-----END X509 CRL-----\n", neither},
        {"PEM of a certificate", ts::to_pem(cert_der(), "CERTIFICATE"), unknown},
        {"PEM of a CRL with trailing bytes", ts::to_pem(der + "xyz", "X509 CRL"), unknown},
        {"PEM of a truncated CRL", ts::to_pem(der.substr(0, 100), "X509 CRL"), unknown},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ts::TempStore store;
        ts::Result r = ts::run(store, {"-a"}, c.input);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(store.slots(), std::vector<std::string>{});
    }
}

TEST(Add, InputThatCannotBeReadStoresNothing)
{
    ts::TempStore store;
    std::string missing = (store.root() / "no-such-file").string();
    // On Linux a directory can be opened for reading and only the read fails, so this case differs
    // from the missing file.
    std::string directory = store.certs().string();
    // A name that would steer the terminal is shown escaped.
    std::string hostile = (store.root() / "x\x1b[2J\nrevstore: ok").string();
    // Control bytes appear as a backslash and two hex digits: ESC as \1B, the line feed as \0A.
    // Shown raw, the name would put "revstore: ok" on a line of its own.
    std::string hostile_shown = (store.root() / "x\\1B[2J\\0Arevstore: ok").string();
    struct Case {
        std::string infile;
        std::string err;
    } cases[] = {
        {missing, missing + ": No such file or directory\n"},
        {directory, directory + ": Is a directory\n"},
        {hostile, hostile_shown + ": No such file or directory\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.infile);
        // Standard input holds a good CRL, so a run that fell back to it when the file failed
        // would store a slot and be noticed.
        ts::Result r = ts::run(store, {"-a", "-i", c.infile}, crl_numbered(0));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(store.slots(), std::vector<std::string>{});
    }
}

// Sizes around the reading passes, and a CRL of some megabytes.
TEST(Add, InputOfAnySizeIsReadWhole)
{
    const ts::Bytes der = crl_numbered(0);
    const ts::Bytes pem = ts::to_pem(der, "X509 CRL");
    // The sizes lie at and beside multiples of 1023 and 1024: 1023, 2046 and 3069 are one, two and
    // three times 1023.
    for (size_t size : {1022u, 1023u, 1024u, 1025u, 2046u, 2047u, 2048u, 3069u, 4096u}) {
        SCOPED_TRACE(size);
        // The padding is computed in unsigned arithmetic and would wrap if pem were not shorter.
        // For a pem of 600 bytes and a size of 1022 it is 421 times 'x' and a line end.
        ASSERT_LT(pem.size(), size);
        // Text after the armour is ignored, so a cut anywhere would show.
        ts::Bytes input = pem + std::string(size - pem.size() - 1, 'x') + "\n";
        ts::TempStore store;
        ts::Result r = ts::run(store, {"-a"}, input);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(store.read_crl("0"), der);
    }

    ts::CrlSpec spec;
    // The common prefix keeps the serials distinct, from 10000 for the first entry to 100099999
    // for the last.
    for (int i = 0; i < 100000; i++)
        spec.revoked.push_back({.serial_hex = "1000" + std::to_string(i), .date = ts::utc(2024, 1, 1)});
    const ts::Bytes big = ts::make_crl_der(spec);
    // Makes sure that the input really exceeds 2 MiB, without which the runs below would not test
    // a large one.
    ASSERT_GT(big.size(), 1u << 21);
    for (const ts::Bytes &input : {big, ts::to_pem(big, "X509 CRL")}) {
        ts::TempStore store;
        ts::Result r = ts::run(store, {"-a"}, input);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        // Compared inside EXPECT_TRUE so that a failure does not print megabytes of binary data.
        EXPECT_TRUE(store.read_crl("0") == big);
    }
}

// Paths of any length the system takes are used whole, never cut to a
// buffer's size.
TEST(Add, LongStorePathIsUsedWhole)
{
    ts::TempStore store;
    std::filesystem::path deep = store.root();
    // Each component has 200 bytes, below the usual limit of 255 for one name, so only the whole
    // path is long: it ends between 1100 and 1300 bytes.
    while (deep.string().size() < 1100)
        deep /= std::string(200, 'd');
    std::filesystem::create_directories(deep);
    const ts::Bytes der = crl_numbered(0);

    ts::Result r = ts::run_in(deep.string(), {"-a"}, der);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(deep / "crls"))
        names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"0"});

    // Extraction and removal have to arrive at the same long path; if either cut it, the file just
    // stored would not be found.
    r = ts::run_in(deep.string(), {"-e", "-f", "ber", "0"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out == der);
    r = ts::run_in(deep.string(), {"-r", "0"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(std::filesystem::is_empty(deep / "crls"));
}

// A file size limit makes the write store less than asked, also for root.
TEST(Add, ShortWriteIsAFailureAndLeavesNoFile)
{
    const ts::Bytes der = crl_numbered(0);
    ts::TempStore store;
    rlimit old_limit;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    rlimit limit = old_limit;
    // Only the soft limit is lowered. The hard limit stays as it was, so the old value can be
    // restored without privilege.
    limit.rlim_cur = der.size() / 2;
    // The child inherits both: the limit and the ignored signal.
    auto old_handler = signal(SIGXFSZ, SIG_IGN);
    // The signal is ignored before the limit applies: by default SIGXFSZ ends the process, while
    // ignored it lets the write fail with EFBIG, the "File too large" expected below.
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    ts::Result r = ts::run(store, {"-a"}, der);
    // Both settings belong to the whole test process, so they are put back before the checks and
    // before any later test writes a file.
    setrlimit(RLIMIT_FSIZE, &old_limit);
    signal(SIGXFSZ, old_handler);

    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, store.crls().string() + ": File too large\n");
    EXPECT_EQ(store.slots(), std::vector<std::string>{});
}

TEST(Add, ParallelWritersNeverShareASlot)
{
    constexpr int writers = 16;
    ts::TempStore store;
    std::vector<ts::Bytes> inputs;
    for (int i = 0; i < writers; i++)
        inputs.push_back(crl_numbered(i));
    // Sized before the threads start, so that each thread assigns to an element of its own and the
    // vector never reallocates under them. The inputs are complete by then and only read.
    std::vector<ts::Result> results(writers);
    std::vector<std::thread> threads;
    // i is captured by value because the loop goes on changing it while the threads run.
    for (int i = 0; i < writers; i++)
        threads.emplace_back([&, i] { results[i] = ts::run(store, {"-a"}, inputs[i]); });
    for (std::thread &t : threads)
        t.join();

    for (const ts::Result &r : results) {
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
    }
    // The list is in numeric order, 0 to 15, and the comparison depends on it: sorted as text,
    // "10" would come before "2".
    std::vector<std::string> expected_slots;
    for (int i = 0; i < writers; i++)
        expected_slots.push_back(std::to_string(i));
    ASSERT_EQ(store.slots(), expected_slots);
    // Which writer gets which slot is left open, so the contents are compared as sets. All inputs
    // differ, so a CRL lost or stored twice would leave fewer than 16 elements.
    std::set<ts::Bytes> stored;
    for (const std::string &slot : expected_slots)
        stored.insert(store.read_crl(slot));
    EXPECT_EQ(stored, std::set<ts::Bytes>(inputs.begin(), inputs.end()));
}

// A CRL is public: every stored file is readable by all under the umask,
// whether it came alone or in a bundle, so that an unprivileged monitoring
// run reads it and the directory's cache records it.  A file stored before
// with another mode keeps it.
TEST(Add, StoredCrlsAreReadableByAllUnderTheUmask)
{
    namespace fs = std::filesystem;
    // Two armoured CRLs in one input take a slot each: the single CRL gets 1, the bundle 2 and 3.
    const std::string bundle = ts::to_pem(crl_numbered(1), "X509 CRL") +
                               ts::to_pem(crl_numbered(2), "X509 CRL");
    // Each mode is 0666 without the bits of the mask: 022 leaves 0644, 027 leaves 0640 and 077
    // leaves 0600.
    const struct {
        mode_t mask;
        fs::perms mode;
    } masks[] = {{022, fs::perms(0644)}, {027, fs::perms(0640)}, {077, fs::perms(0600)}};
    for (const auto &m : masks) {
        // The trace prints the mask in decimal: 022 shows as 18, 027 as 23 and 077 as 63.
        SCOPED_TRACE(m.mask);
        ts::TempStore store;
        store.put_crl("0", crl_numbered(0));
        // 0600 differs from what the first two masks give, so a run that reset the mode of an
        // existing file would show there.
        fs::permissions(store.crls() / "0", fs::perms(0600));
        // The umask belongs to the process and is inherited by the runs, so it is changed only
        // around the two of them, after the store is prepared.
        const mode_t saved = umask(m.mask);
        const ts::Result one = ts::run(store, {"-a"}, crl_numbered(3));
        const ts::Result two = ts::run(store, {"-a"}, bundle);
        umask(saved);
        EXPECT_EQ(one.status, 0) << one.err;
        EXPECT_EQ(two.status, 0) << two.err;
        EXPECT_EQ(store.slots(), (std::vector<std::string>{"0", "1", "2", "3"}));
        EXPECT_EQ(fs::status(store.crls() / "0").permissions(), fs::perms(0600));
        for (const char *slot : {"1", "2", "3"})
            EXPECT_EQ(fs::status(store.crls() / slot).permissions(), m.mode) << slot;
    }
}

} // namespace
