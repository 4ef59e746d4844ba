// Reading the store's directories: the CRL files and the certificate files.
#include <dirent.h>
#include <libintl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/store/crl_dir_file.h"
#include "platform/store/dir_cache.h"
#include "platform/store/read_file.h"
#include "platform/store/slots.h"
#include "platform/store/store_state.h"
#include "platform/store/warn.h"
#include "platform/values/packed.h"

namespace certlib {

namespace {

constexpr size_t cert_limit = certlib_cert_file_limit;

// A name of a directory, and whether the directory says it is a regular
// file (file systems that do not say leave it to a look at the file).
struct Listed {
    std::string name;
    bool regular;
};

// The names in a directory that pass keep; a directory that cannot be read
// (gone since the store was opened, say) is reported and counts as empty.
template <typename Keep>
std::vector<Listed> list_directory(const std::string &dir, Keep keep)
{
    std::vector<Listed> names;
    DIR *d = opendir(dir.c_str());
    if (!d) {
        warn(gettext("certlib: cannot open %s: %s"), dir.c_str(),
             std::strerror(errno));
        return names;
    }
    while (const dirent *e = readdir(d))
        if (keep(e->d_name))
            names.push_back({e->d_name, e->d_type == DT_REG});
    closedir(d);
    return names;
}

// Reports why a stored file could not be read; false when it is to be
// skipped.  A file removed since the directory was read is no fault: a
// concurrent removal took it, and an add may have filled the name again
// since.  A name that is a link (a dangling one) is.
bool usable(const std::string &path, const Read &read, size_t limit)
{
    struct stat st;
    switch (read.result) {
    case Read::ok:
        return true;
    case Read::not_a_file:
        warn(gettext("certlib: %s: not a regular file, skipped"), path.c_str());
        return false;
    case Read::too_big:
        warn(gettext("certlib: %s: larger than %zu MiB, skipped"), path.c_str(),
             limit >> 20);
        return false;
    case Read::failed:
        if (read.error != ENOENT ||
            (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)))
            warn(gettext("certlib: %s: %s"), path.c_str(),
                 std::strerror(read.error));
        return false;
    }
    return false;
}

void collect_cert(xtk_cert_ptr cert, void *arg)
{
    static_cast<std::vector<cert_ptr> *>(arg)->push_back(std::move(cert));
}

// What the caches keep of a file: its certificates' snapshots, or that it
// holds none; a CRL's issuer name text, or that it is no CRL.
constexpr char holds_some = 'c';
constexpr char holds_none = 'n';

bool by_name(std::string_view a, std::string_view b) { return a < b; }

// None where a certificate cannot be kept so.
std::optional<std::string> cert_facts(const std::vector<cert_ptr> *found)
{
    std::string facts(1, found ? holds_some : holds_none);
    if (!found)
        return facts;
    for (const cert_ptr &cert : *found) {
        std::string snapshot;
        if (!xtk_x509_cert_snapshot(cert.get(), snapshot))
            return std::nullopt;
        packed::put_bytes(facts, snapshot);
    }
    return facts;
}

// False where the facts are not what cert_facts writes.
bool certs_of_facts(std::string_view facts, std::vector<cert_ptr> &found, bool &none)
{
    packed::Reader in(facts);
    char kind = 0;
    if (!in.get(kind))
        return false;
    none = kind == holds_none;
    if (none || kind != holds_some)
        return none && in.done();
    while (!in.done()) {
        std::string_view snapshot;
        if (!in.get_bytes(snapshot))
            return false;
        cert_ptr cert = xtk_x509_cert_restore(
            {reinterpret_cast<const unsigned char *>(snapshot.data()), snapshot.size()});
        if (!cert)
            return false;
        found.push_back(std::move(cert));
    }
    return !found.empty();
}

void keep_certs(Store &s, const std::string &file, std::vector<cert_ptr> &found)
{
    for (cert_ptr &cert : found) {
        auto stored = std::make_unique<StoredCert>();
        stored->file = file;
        stored->cert = std::move(cert);
        const std::span<const unsigned char> der =
            xtk_x509_cert_der(stored->cert.get());
        stored->entry = cert_entry{der.data(), der.size(), stored->file.c_str(),
                                   stored->cert.get(), nullptr};
        s.certs.push_back(std::move(stored));
    }
}

// The certificates of a file from the cache's record, where the record
// still stands for the file; false sends the file to be read.
bool take_cached(Store &s, DirCache &cache, const std::string &file, const std::string &path)
{
    const std::optional<CacheRecord> record = cache.find(file);
    std::vector<cert_ptr> found;
    bool none = false;
    if (!record || !cache.unchanged(file, *record) ||
        !certs_of_facts(record->facts, found, none))
        return false;
    cache.keep();
    if (none)
        warn(gettext("certlib: %s: no certificate, skipped"), path.c_str());
    keep_certs(s, file, found);
    return true;
}

// The name of a CRL file from the cache's record, likewise.
bool take_cached_name(DirCache &cache, const std::string &slot, const std::string &path,
                      std::vector<std::pair<std::string, std::string>> &names)
{
    const std::optional<CacheRecord> record = cache.find(slot);
    if (!record || !cache.unchanged(slot, *record) || record->facts.empty() ||
        (record->facts[0] != holds_some &&
         (record->facts[0] != holds_none || record->facts.size() != 1)))
        return false;
    if (record->facts[0] == holds_some)
        names.emplace_back(slot, record->facts.substr(1));
    else
        warn(gettext("certlib: %s: not a CRL, skipped"), path.c_str());
    cache.keep();
    return true;
}

std::vector<Listed> crl_files(const Store &s)
{
    std::vector<Listed> slots = list_directory(
        s.crls_dir, [](const char *name) { return is_slot_name(name); });
    std::sort(slots.begin(), slots.end(), [](const Listed &a, const Listed &b) {
        return slot_less(a.name, b.name);
    });
    return slots;
}

// The slot and name of every CRL file, the names of unchanged files taken
// from the cache and the others read, each let go once its name is taken.
std::vector<std::pair<std::string, std::string>> crl_names(Store &s)
{
    std::vector<std::pair<std::string, std::string>> names;
    if (!s.crls_present)
        return names;
    DirCache cache(s.crls_dir, DirCache::Kind::crl_names, slot_less, s.now, s.caches);
    for (Listed &slot : crl_files(s)) {
        const std::string path = slot_path(slot.name);
        if (take_cached_name(cache, slot.name, path, names))
            continue;
        Read read;
        struct stat st;
        if (std::unique_ptr<StoredCrl> stored =
                read_crl_file(path, slot.name, read, slot.regular, &st)) {
            cache.add(slot.name, st, std::string(1, holds_some) + stored->name);
            names.emplace_back(std::move(slot.name), std::move(stored->name));
        } else if (usable(path, read, crl_limit)) {
            warn(gettext("certlib: %s: not a CRL, skipped"), path.c_str());
            cache.add(slot.name, st, std::string(1, holds_none));
        }
    }
    cache.finish();
    return names;
}

} // namespace

std::unique_ptr<StoredCrl> read_crl_file(const std::string &path,
                                         std::string slot, Read &read,
                                         bool listed_regular, struct stat *seen)
{
    auto stored = std::make_unique<StoredCrl>();
    struct stat st;
    read = read_stored_file(path, crl_limit, stored->bytes, st, listed_regular);
    if (read.result != Read::ok)
        return nullptr;
    if (seen)
        *seen = st;
    return decoded_crl(std::move(stored), std::move(slot), st);
}

std::unique_ptr<StoredCrl> crl_of_bytes(std::span<const unsigned char> bytes, std::string slot,
                                        const struct stat &st)
{
    auto stored = std::make_unique<StoredCrl>();
    if (!bytes.empty())
        std::memcpy(stored->bytes.grow(bytes.size()), bytes.data(), bytes.size());
    stored->bytes.set_size(bytes.size());
    return decoded_crl(std::move(stored), std::move(slot), st);
}

std::unique_ptr<StoredCrl> decoded_crl(std::unique_ptr<StoredCrl> stored, std::string slot,
                                       const struct stat &st)
{
    // The entries are read when a report or a selector reaches them,
    // so that listing names costs nothing per entry.
    stored->crl.reset(xtk_x509_crl_allocate());
    if (!stored->crl ||
        !xtk_x509_crl_decode_in_place({stored->bytes.data(), stored->bytes.size()},
                                      stored->crl.get(), {.check_entries = false}))
        return nullptr;
    const char *name = nullptr;
    if (xtk_x509_crl_get_issuer_name(stored->crl.get(), &name) && name)
        stored->name = name;
    stored->slot = std::move(slot);
    stored->entry = crl_entry{stored->bytes.data(), stored->bytes.size(),
                              stored->slot.c_str(), stored->crl.get(),
                              stored->name.c_str()};
    keep_identity(stored->entry, st);
    return stored;
}

void load_crls(Store &s)
{
    if (s.crls_loaded || !s.open)
        return;
    s.crls_loaded = true;
    if (!s.crls_present)
        return;
    for (Listed &slot : crl_files(s)) {
        std::string path = slot_path(slot.name);
        Read read;
        std::unique_ptr<StoredCrl> stored =
            read_crl_file(path, std::move(slot.name), read, slot.regular);
        if (stored)
            s.crls.push_back(std::move(stored));
        else if (usable(path, read, crl_limit))
            warn(gettext("certlib: %s: not a CRL, skipped"), path.c_str());
    }
}

void load_certs(Store &s)
{
    if (s.certs_loaded || !s.open)
        return;
    s.certs_loaded = true;
    if (!s.certs_present)
        return;
    // Hidden files (".gitkeep" and the like) are no certificates.
    std::vector<Listed> files = list_directory(
        s.certs_dir, [](const char *name) { return name[0] != '.'; });
    std::sort(files.begin(), files.end(),
              [](const Listed &a, const Listed &b) { return a.name < b.name; });
    DirCache cache(s.certs_dir, DirCache::Kind::certificates, by_name, s.now, s.caches);
    for (const Listed &listed : files) {
        const std::string &file = listed.name;
        std::string path = s.certs_dir + file;
        if (take_cached(s, cache, file, path))
            continue;
        // The certificates are decoded into objects of their own, so the
        // bytes go with each file.
        FileBytes bytes;
        struct stat st;
        if (!usable(path, read_stored_file(path, cert_limit, bytes, st, listed.regular),
                    cert_limit))
            continue;
        std::vector<cert_ptr> found;
        const bool decoded =
            xtk_x509_cert_decode_all({bytes.data(), bytes.size()}, collect_cert, &found);
        if (const std::optional<std::string> facts = cert_facts(decoded ? &found : nullptr))
            cache.add(file, st, *facts);
        if (!decoded) {
            warn(gettext("certlib: %s: no certificate, skipped"),
                 path.c_str());
            continue;
        }
        keep_certs(s, file, found);
    }
    cache.finish();
}

} // namespace certlib

int certlib_iterate_crl_names(certlib_crl_name_cb callback)
{
    certlib::Store &s = certlib::store();
    if (!s.open)
        return -1;
    // Every message first, as when the CRLs are loaded before they are
    // handed out.
    std::vector<std::pair<std::string, std::string>> names;
    if (s.crls_loaded)
        for (const auto &c : s.crls)
            names.emplace_back(c->slot, c->name);
    else
        names = certlib::crl_names(s);
    for (const auto &[slot, name] : names)
        callback(slot.c_str(), name.c_str());
    return 0;
}
