// The store's reading of its directories through their cache files, and
// the plain reading of the same files: whatever bytes lie in the cache
// files, a run takes the same CRL names, the same certificates with the
// same CRLs attached, and says the same on standard error.
//
// The first byte chooses how the rest becomes the cache files: as the
// whole of each, as the records after a good header (the files then
// changed too lately for any record to stand), or as damage done to the
// caches that a run wrote of the fixed store (bytes flipped, cut off or
// put in), which a run must take for what they are.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>

#include "fuzz/start.h"
#include "platform/certlib.h"
#include "platform/store/dir_cache.h"
#include "platform/store/store_state.h"
#include "platform/store/store_testing.h"
#include "platform/x509/x509.hpp"

namespace {

#include "fuzz/material.inc"

namespace fs = std::filesystem;

std::string root;
// Late enough that the fixed files count as settled, and so early that
// none does.
int64_t settled_now = 0, unsettled_now = 0;
std::string plain_settled, plain_unsettled;
std::string good_cache[2];  // crls/, certs/

fs::path cache_path(int dir)
{
    return fs::path(root) / (dir == 0 ? "crls" : "certs") / certlib::cache_file_name;
}

void write(const fs::path &path, std::string_view bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string slurp(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::string *taken = nullptr;

int take_name(const char *slot, const char *name)
{
    *taken += std::string(slot) + " " + name + "\n";
    return 0;
}

int take_cert(cert_entry *e)
{
    const xtk_x509_cert *c = e->cert;
    std::string &out = *taken;
    out += std::string(e->file) + " " + xtk_x509_cert_subject(c) + " / " +
           xtk_x509_cert_issuer(c) + " " + std::to_string(xtk_x509_cert_subject_digest(c)) +
           " " + std::to_string(xtk_x509_cert_subject_hash(c).value_or(0)) + " " +
           std::to_string(xtk_x509_cert_may_sign_crls(c)) + " " +
           xtk_x509_cert_subject_form(c).value_or("none") + " " +
           xtk_x509_cert_subject_key_id(c).value_or("none") + " " +
           (e->crl ? e->crl->slot : "no CRL") + "\n";
    const std::span<const unsigned char> der = xtk_x509_cert_der(c);
    out.append(reinterpret_cast<const char *>(der.data()), der.size());
    return 0;
}

// The CRL names as a plain listing takes them, then the certificates and
// the CRLs they get, and every message.
std::string read_store(bool caches, int64_t now)
{
    std::string out;
    taken = &out;
    std::fflush(stderr);
    const int saved = dup(2);
    FILE *messages = std::tmpfile();
    if (saved < 0 || !messages || dup2(fileno(messages), 2) < 0)
        std::abort();
    if (certlib_init(0, 0) != 0)
        std::abort();
    certlib::store().now = now;
    certlib::store().caches = caches;
    certlib_iterate_crl_names(take_name);
    certlib_find_cert_spec(nullptr, take_cert);
    certlib_reset_for_testing();
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::rewind(messages);
    for (int c; (c = std::fgetc(messages)) != EOF;)
        out += static_cast<char>(c);
    std::fclose(messages);
    return out;
}

void make_store()
{
    // In memory where it can be: a run syncs each cache that it writes.
    char dir[] = "/dev/shm/revstore-fuzz-cache-XXXXXX";
    char elsewhere[] = "/tmp/revstore-fuzz-cache-XXXXXX";
    if (mkdtemp(dir))
        root = dir;
    else if (mkdtemp(elsewhere))
        root = elsewhere;
    else
        std::abort();
    std::atexit([] { fs::remove_all(root); });
    fs::create_directories(root + "/crls");
    fs::create_directories(root + "/certs");
    const auto bytes = [](const unsigned char *p, size_t n) {
        return std::string_view(reinterpret_cast<const char *>(p), n);
    };
    write(root + "/crls/0", bytes(fixed_older, sizeof fixed_older));
    write(root + "/crls/1", bytes(fixed_current, sizeof fixed_current));
    write(root + "/crls/2", "no CRL");
    write(root + "/crls/12", bytes(fixed_delta, sizeof fixed_delta));
    const std::string pem = xtk_pem_text("-----BEGIN CERTIFICATE-----",
                                         "-----END CERTIFICATE-----",
                                         {fixed_cert, sizeof fixed_cert});
    write(root + "/certs/ca.der", bytes(fixed_cert, sizeof fixed_cert));
    write(root + "/certs/twice.pem", pem + pem);
    write(root + "/certs/notes.txt", "no certificate");
    setenv("CERTLIB_DIR", root.c_str(), 1);
}

// A good cache's header: the magic line, version and kind, the build's
// identity after its count, and the header's sum.
size_t header_size(const std::string &good)
{
    constexpr size_t count_at = sizeof "certlib cache\n" - 1 + 2;
    uint32_t count = 0;
    for (size_t i = 0; i < 4; i++)
        count |= uint32_t{static_cast<unsigned char>(good[count_at + i])} << (8 * i);
    return count_at + 4 + count + 8;
}

// Applies the input to the good caches as a list of changes of three
// bytes each: what (and in which cache), where, with what.
void damage(std::string (&caches)[2], const uint8_t *data, size_t size)
{
    for (size_t i = 0; i + 3 <= size; i += 3) {
        std::string &cache = caches[data[i] & 1];
        if (cache.empty())
            continue;
        const size_t at = (size_t{data[i + 1]} << 8 | data[i + 2]) % cache.size();
        switch ((data[i] >> 1) % 3) {
        case 0:
            cache[at] = static_cast<char>(cache[at] ^ (data[i] | 1));
            break;
        case 1:
            cache.resize(at);
            break;
        default:
            cache.insert(at, 1, static_cast<char>(data[i]));
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    start_toolkit(true);
    make_store();
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    settled_now = now + 100;
    unsettled_now = now - 100;
    plain_settled = read_store(false, settled_now);
    plain_unsettled = read_store(false, unsettled_now);
    // The caches that a run writes of the fixed store, which the others
    // start from; they must hold records, or nothing here is tested.
    if (read_store(true, settled_now) != plain_settled)
        std::abort();
    for (int dir = 0; dir < 2; dir++) {
        good_cache[dir] = slurp(cache_path(dir));
        if (good_cache[dir].size() < 100)
            std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t mode = data[0] % 3;
    const std::string_view rest(reinterpret_cast<const char *>(data + 1), size - 1);
    std::string caches[2];
    int64_t now = settled_now;
    if (mode == 0) {
        caches[0] = caches[1] = rest;
        now = unsettled_now;
    } else if (mode == 1) {
        for (int dir = 0; dir < 2; dir++) {
            const std::string &good = good_cache[dir];
            caches[dir] = good.substr(0, header_size(good));
            caches[dir] += rest;
        }
        now = unsettled_now;
    } else {
        caches[0] = good_cache[0];
        caches[1] = good_cache[1];
        damage(caches, data + 1, size - 1);
    }
    const std::string &plain = now == settled_now ? plain_settled : plain_unsettled;
    for (int dir = 0; dir < 2; dir++)
        write(cache_path(dir), caches[dir]);
    // The run that meets the bytes, then the one that reads what it left.
    if (read_store(true, now) != plain || read_store(true, now) != plain)
        std::abort();
    return 0;
}
