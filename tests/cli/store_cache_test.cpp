// The cache files of the store's directories change nothing but the time a
// run takes: over files changed, gone, replaced or edited behind its back,
// and whatever lies where the cache file should be, a run prints byte for
// byte what a run without any cache prints.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/hang_guard.h"
#include "tests/support/material.h"
#include "tests/support/run.h"

namespace {

namespace fs = std::filesystem;

const ts::Name ca_name = {{"C", "US"}, {"O", "Example Org"}, {"CN", "Example Issuing CA"}};

ts::Bytes crl_der(const ts::Name &issuer, const std::string &number)
{
    ts::CrlSpec spec;
    spec.issuer = issuer;
    spec.crl_number_hex = number;
    return ts::make_crl_der(spec);
}

ts::Bytes user_der(const std::string &mail, const std::string &serial)
{
    ts::CertSpec user;
    user.subject = {{"CN", mail}};
    user.issuer = ca_name;
    user.key = ts::key(ts::KeyType::ec, 2);
    user.signer = ts::key(ts::KeyType::ec, 0);
    user.ca = false;
    user.serial_hex = serial;
    user.subject_alt_names = "email:" + mail;
    return ts::make_cert_der(user);
}

std::string pem(const ts::Bytes &der) { return ts::to_pem(der, "CERTIFICATE"); }

// Made anew until it is as long as the bytes it stands in for: ECDSA
// signatures vary in length.
ts::Bytes same_size(const ts::Bytes &old, const std::function<ts::Bytes()> &make)
{
    for (int i = 0; i < 64; i++)
        if (ts::Bytes made = make(); made.size() == old.size())
            return made;
    ADD_FAILURE() << "no encoding of the same size";
    return old;
}

void write(const fs::path &path, const std::string &bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string slurp(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// CRLs of two CAs and a file that is none; a CA, users in a bundle, in
// DER and in PEM, and a file that holds no certificate.
void fill(const ts::TempStore &store)
{
    for (const char *number : {"01", "02", "03"})
        store.put_crl(std::to_string(std::stoi(number) - 1), crl_der(ca_name, number));
    store.put_crl("3", crl_der({{"CN", "Other CA"}}, "07"));
    store.put_crl("4", "not a CRL");
    store.put_crl("12", crl_der(ca_name, "04"));
    store.put_crl("20", crl_der(ca_name, "05"));  // the one left alone
    ts::CertSpec ca;
    ca.subject = ca_name;
    store.put_cert("ca.pem", pem(ts::make_cert_der(ca)));
    store.put_cert("users.pem", pem(user_der("ann@example.org", "11")) +
                                    pem(user_der("bob@example.org", "12")));
    store.put_cert("jane.der", user_der("jane@example.org", "13"));
    store.put_cert("joe.pem", pem(user_der("joe@example.org", "14")));
    store.put_cert("kim.pem", pem(user_der("kim@example.org", "15")));
    store.put_cert("notes.txt", "no certificate here\n");
}

// What every reading of the store shows: the CRL lines alone, selections
// through the certificates, the standing that the certificates give.
std::string everything(const ts::TempStore &store)
{
    const std::vector<std::vector<std::string>> commands = {
        {"-l"},
        {"-l", "jane@example.org"},
        {"-l", "kim@example.org"},
        {"-l", "ann@example.org"},
        {"-l", "VERIFIED=yes"},
        {"--json", "-l"},
        {"--status"},
        {"-d", "-l", "CN=Example Issuing CA"},
    };
    std::string all;
    for (const std::vector<std::string> &args : commands) {
        const ts::Result r = ts::run(store, args);
        all += "$";
        for (const std::string &a : args)
            all += " " + a;
        all += "\n" + r.out + r.err + "status " + std::to_string(r.status) + "\n";
    }
    return all;
}

// The same with no cache file to read or to write: each set aside, the
// directories read-only to their owner.
std::string uncached(const ts::TempStore &store)
{
    const fs::path dirs[] = {store.crls(), store.certs()};
    const auto aside = [&](const fs::path &dir) {
        return store.root() / (dir.filename().string() + "-aside");
    };
    for (const fs::path &dir : dirs) {
        std::error_code ignored;
        fs::rename(dir / ts::cache_file, aside(dir), ignored);
        chmod(dir.c_str(), 0555);
    }
    std::string all = everything(store);
    for (const fs::path &dir : dirs) {
        chmod(dir.c_str(), 0755);
        std::error_code ignored;
        fs::rename(aside(dir), dir / ts::cache_file, ignored);
        EXPECT_FALSE(fs::exists(aside(dir)));
    }
    return all;
}

// Until every file of the store changed long enough ago to be recorded.
void settle(const ts::TempStore &store)
{
    std::time_t last = 0;
    for (const fs::path &dir : {store.crls(), store.certs()})
        for (const auto &e : fs::directory_iterator(dir)) {
            struct stat st;
            if (lstat(e.path().c_str(), &st) == 0)
                last = std::max(last, st.st_ctim.tv_sec);
        }
    while (std::time(nullptr) < last + 3)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

// Runs with the caches twice (the first may write them, the second reads
// what it wrote) and expects what the plain reading prints.
void expect_as_plain(const ts::TempStore &store, const std::string &plain)
{
    EXPECT_EQ(everything(store), plain) << "first run";
    EXPECT_EQ(everything(store), plain) << "second run";
}

std::string cache_of(const fs::path &dir) { return slurp(dir / ts::cache_file); }

ino_t inode_of(const fs::path &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// The cache file's header, as far as a test can tell it from the file: its
// magic line, version, kind, the build's identity and the header's sum.
size_t header_size(const std::string &cache)
{
    const size_t id_at = sizeof "certlib cache\n" - 1 + 2;
    if (cache.size() < id_at + 4)
        return 0;
    uint32_t id_size = 0;
    for (int i = 0; i < 4; i++)
        id_size |= uint32_t{static_cast<unsigned char>(cache[id_at + i])} << (8 * i);
    return id_at + 4 + id_size + 8;
}

TEST(StoreCache, ChangedFilesAreReadAgain)
{
    ts::TempStore store;
    fill(store);
    const std::string first = uncached(store);
    settle(store);
    expect_as_plain(store, first);
    // Both caches hold records now, so that what follows tests them.
    for (const fs::path &dir : {store.crls(), store.certs()}) {
        const std::string cache = cache_of(dir);
        ASSERT_GT(header_size(cache), 0u) << dir;
        EXPECT_GT(cache.size(), header_size(cache) + 200) << dir;
    }
    // An unchanged store leaves its caches as they are.
    const ino_t certs_cache = inode_of(store.certs() / ts::cache_file);
    everything(store);
    EXPECT_EQ(inode_of(store.certs() / ts::cache_file), certs_cache);

    // What happens behind the caches' back, one change of each kind.
    const auto keep_times = [](const fs::path &path, const std::function<void()> &change) {
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        change();
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    };
    // Edited in place, times kept: another size, and the same size.
    keep_times(store.crls() / "0", [&] {
        write(store.crls() / "0", crl_der({{"CN", "Edited in place, other size"}}, "01"));
    });
    keep_times(store.crls() / "1", [&] {
        const ts::Bytes old = slurp(store.crls() / "1");
        write(store.crls() / "1", same_size(old, [] {
                  return crl_der({{"C", "US"}, {"O", "Example Org"}, {"CN", "Example Issuing CB"}},
                                 "02");
              }));
    });
    keep_times(store.certs() / "jane.der", [&] {
        write(store.certs() / "jane.der", user_der("jane.doe.the.second@example.org", "13"));
    });
    keep_times(store.certs() / "joe.pem", [&] {
        const ts::Bytes old = slurp(store.certs() / "joe.pem");
        write(store.certs() / "joe.pem",
              same_size(old, [] { return pem(user_der("jim@example.org", "14")); }));
    });
    // Gone; replaced under the same name; a CRL where there was none and
    // none where there was one; a new file.
    fs::remove(store.crls() / "2");
    fs::remove(store.certs() / "kim.pem");
    write(store.root() / "new", pem(user_der("kim@example.org", "16")));
    fs::rename(store.root() / "new", store.certs() / "users.pem");
    write(store.crls() / "4", crl_der({{"CN", "Was no CRL"}}, "09"));
    write(store.crls() / "12", "no longer a CRL");
    store.put_cert("later.pem", pem(user_der("ann@example.org", "17")));
    // A directory and a FIFO where files were recorded.
    fs::remove(store.crls() / "3");
    fs::create_directory(store.crls() / "3");
    fs::remove(store.certs() / "notes.txt");
    ASSERT_EQ(mkfifo((store.certs() / "notes.txt").c_str(), 0644), 0);

    ts::HangGuard guard(std::chrono::minutes(2));
    const std::string changed = uncached(store);
    EXPECT_NE(changed, first);
    expect_as_plain(store, changed);
    // Once settled, the changed files are recorded in their turn.
    settle(store);
    expect_as_plain(store, changed);
    fs::remove(store.certs() / "notes.txt");
    fs::remove(store.crls() / "3");
    const std::string last = uncached(store);
    expect_as_plain(store, last);
}

// Whatever holds the cache file's name, a run believes nothing of it but a
// cache file that the directory's owner wrote for this build: it prints as
// the plain run does, and leaves a good cache behind where it may.
TEST(StoreCache, BrokenForeignOrHostileCachesAreNotBelieved)
{
    ts::HangGuard guard(std::chrono::minutes(3));
    ts::TempStore store;
    fill(store);
    settle(store);
    const std::string plain = uncached(store);
    expect_as_plain(store, plain);
    const std::string good_crls = cache_of(store.crls());
    const std::string good_certs = cache_of(store.certs());
    ASSERT_GT(header_size(good_certs), 0u);
    ASSERT_LT(header_size(good_certs), good_certs.size());

    std::mt19937 random(26);
    std::string garbage(8192, '\0');
    for (char &c : garbage)
        c = static_cast<char>(random());
    const auto with_bytes = [](const std::function<std::string(const std::string &)> &edit) {
        return [edit](const fs::path &path, const std::string &good) { write(path, edit(good)); };
    };
    const auto huge_length = [](const std::string &good) {
        return good.substr(0, header_size(good)) + std::string("\xff\xff\xff\xff", 4) +
               std::string(64, 'x');
    };
    const auto flipped = [](size_t at) {
        return [at](const std::string &good) {
            std::string bad = good;
            bad[std::min(at, bad.size() - 1)] ^= 0x20;
            return bad;
        };
    };
    const bool root = geteuid() == 0;
    enum class After { replaced, left };
    const struct {
        const char *what;
        std::function<void(const fs::path &, const std::string &)> make;
        After after;
    } cases[] = {
        {"garbage", with_bytes([&](const std::string &) { return garbage; }), After::replaced},
        {"empty", with_bytes([](const std::string &) { return std::string(); }), After::replaced},
        {"header cut short",
         with_bytes([](const std::string &good) { return good.substr(0, header_size(good) - 1); }),
         After::replaced},
        {"cut in a record",
         with_bytes([](const std::string &good) { return good.substr(0, good.size() - 3); }),
         After::replaced},
        {"header alone",
         with_bytes([](const std::string &good) { return good.substr(0, header_size(good)); }),
         After::replaced},
        {"a huge record length", with_bytes(huge_length), After::replaced},
        {"a byte of a record changed", with_bytes(flipped(1 << 30)), After::replaced},
        {"another build", with_bytes(flipped(sizeof "certlib cache\n" + 6)), After::replaced},
        {"another version", with_bytes(flipped(sizeof "certlib cache\n" - 1)), After::replaced},
        {"the other directory's cache",
         [&](const fs::path &path, const std::string &) {
             write(path, path.parent_path() == store.certs() ? good_crls : good_certs);
         },
         After::replaced},
        {"a link to a good cache elsewhere",
         [&](const fs::path &path, const std::string &good) {
             const fs::path elsewhere =
                 store.root() / (path.parent_path().filename().string() + ".c");
             write(elsewhere, good);
             fs::create_symlink(elsewhere, path);
         },
         After::replaced},
        {"a link to a device",
         [](const fs::path &path, const std::string &) { fs::create_symlink("/dev/zero", path); },
         After::replaced},
        {"a FIFO",
         [](const fs::path &path, const std::string &) {
             ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
         },
         After::replaced},
        {"a directory",
         [](const fs::path &path, const std::string &) { fs::create_directory(path); },
         After::left},
        {"writable by its group",
         [](const fs::path &path, const std::string &good) {
             write(path, good);
             chmod(path.c_str(), 0664);
         },
         After::replaced},
        {"another user's",
         [root](const fs::path &path, const std::string &good) {
             write(path, good);
             if (root) {
                 ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
             }
         },
         root ? After::replaced : After::left},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<ino_t> before;
        for (const fs::path &dir : {store.crls(), store.certs()}) {
            const fs::path path = dir / ts::cache_file;
            const std::string good = cache_of(dir);
            fs::remove_all(path);
            c.make(path, good);
            before.push_back(inode_of(path));
        }
        EXPECT_EQ(everything(store), plain);
        size_t i = 0;
        for (const fs::path &dir : {store.crls(), store.certs()}) {
            const fs::path path = dir / ts::cache_file;
            if (c.after == After::left) {
                EXPECT_EQ(inode_of(path), before[i]) << dir;
            } else {
                // In its place a cache file of the directory, with the records of
                // the files that the run read again.
                struct stat st;
                ASSERT_EQ(lstat(path.c_str(), &st), 0) << dir;
                EXPECT_TRUE(S_ISREG(st.st_mode)) << dir;
                EXPECT_NE(st.st_ino, before[i]) << dir;
                EXPECT_EQ(st.st_uid, geteuid()) << dir;
                EXPECT_EQ(cache_of(dir), dir == store.crls() ? good_crls : good_certs) << dir;
            }
            i++;
        }
        EXPECT_EQ(everything(store), plain) << "after it";
        for (const fs::path &dir : {store.crls(), store.certs()}) {
            fs::remove_all(dir / ts::cache_file);
            write(dir / ts::cache_file, dir == store.crls() ? good_crls : good_certs);
        }
    }
}

// A directory that its owner made read-only gets no cache file, and one
// that nobody may write neither; each run prints the same.
TEST(StoreCache, ReadOnlyDirectoriesGetNoCache)
{
    ts::TempStore store;
    fill(store);
    settle(store);
    const std::string plain = uncached(store);
    for (const fs::path &dir : {store.crls(), store.certs()})
        chmod(dir.c_str(), 0555);
    EXPECT_EQ(everything(store), plain);
    for (const fs::path &dir : {store.crls(), store.certs()}) {
        EXPECT_FALSE(fs::exists(fs::symlink_status(dir / ts::cache_file))) << dir;
        // No scratch file either.
        EXPECT_EQ(ts::names_in(dir).size(), dir == store.crls() ? 7u : 6u) << dir;
        chmod(dir.c_str(), 0755);
    }
    expect_as_plain(store, plain);
    EXPECT_TRUE(fs::exists(store.certs() / ts::cache_file));
}

} // namespace
