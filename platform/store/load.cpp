// Reading the store's directories: the CRL files and the certificate files.
#include <dirent.h>
#include <libintl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/store/crl_dir_file.h"
#include "platform/store/read_file.h"
#include "platform/store/slots.h"
#include "platform/store/store_state.h"
#include "platform/store/warn.h"

namespace certlib {

namespace {

// One certificate file holds a few certificates at most.  Past this it is
// taken for garbage, before it can take all memory.
constexpr size_t cert_limit = size_t{64} << 20;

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

} // namespace

std::unique_ptr<StoredCrl> read_crl_file(const std::string &path,
                                         std::string slot, Read &read,
                                         bool listed_regular)
{
    auto stored = std::make_unique<StoredCrl>();
    struct stat st;
    read = read_stored_file(path, crl_limit, stored->bytes, st, listed_regular);
    if (read.result != Read::ok)
        return nullptr;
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
    std::vector<Listed> slots = list_directory(
        s.crls_dir, [](const char *name) { return is_slot_name(name); });
    std::sort(slots.begin(), slots.end(), [](const Listed &a, const Listed &b) {
        return slot_less(a.name, b.name);
    });
    for (Listed &slot : slots) {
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
    for (const Listed &listed : files) {
        const std::string &file = listed.name;
        std::string path = s.certs_dir + file;
        // The certificates are decoded into objects of their own, so the
        // bytes go with each file.
        FileBytes bytes;
        struct stat st;
        if (!usable(path, read_stored_file(path, cert_limit, bytes, st, listed.regular),
                    cert_limit))
            continue;
        std::vector<cert_ptr> found;
        if (!xtk_x509_cert_decode_all({bytes.data(), bytes.size()}, collect_cert,
                                      &found)) {
            warn(gettext("certlib: %s: no certificate, skipped"),
                 path.c_str());
            continue;
        }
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
}

} // namespace certlib
