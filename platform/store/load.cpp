// Reading the store's directories: the CRL files and the certificate files.
#include <dirent.h>
#include <fcntl.h>
#include <libintl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/store/slots.h"
#include "platform/store/state.h"
#include "platform/store/warn.h"

namespace certlib {

namespace {

struct fd_close {
    int fd;
    ~fd_close()
    {
        if (fd >= 0)
            close(fd);
    }
};

// The outcome of reading a file: read, not a regular file (a directory,
// say), or failed with the system error.
struct Read {
    enum { ok, not_a_file, failed } result;
    int error = 0;
};

Read failure() { return Read{Read::failed, errno}; }

// Reads the open file whole into bytes; a file that grows meanwhile is
// read on.
Read read_open(int fd, size_t expected, std::vector<unsigned char> &bytes)
{
    bytes.resize(expected + 1);
    size_t used = 0;
    for (;;) {
        if (used == bytes.size())
            bytes.resize(bytes.size() * 2);
        ssize_t got = read(fd, bytes.data() + used, bytes.size() - used);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return failure();
        }
        if (got == 0) {
            bytes.resize(used);
            return Read{Read::ok};
        }
        used += static_cast<size_t>(got);
    }
}

// Opens a stored file; the result is ok when fd and st hold it.
Read open_regular(const std::string &path, int &fd, struct stat &st)
{
    fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return failure();
    if (fstat(fd, &st) != 0)
        return failure();
    if (!S_ISREG(st.st_mode))
        return Read{Read::not_a_file};
    return Read{Read::ok};
}

Read read_file(const std::string &path, std::vector<unsigned char> &bytes)
{
    int fd = -1;
    struct stat st;
    Read opened = open_regular(path, fd, st);
    fd_close closer{fd};
    if (opened.result != Read::ok)
        return opened;
    return read_open(fd, static_cast<size_t>(st.st_size), bytes);
}

// A CRL file is mapped rather than read: a listing then touches only the
// pages that it looks at, and a report reads the entries where they lie.
// Where the file cannot be mapped it is read.
Read map_file(const std::string &path, FileBytes &bytes, struct stat &st)
{
    int fd = -1;
    Read opened = open_regular(path, fd, st);
    fd_close closer{fd};
    if (opened.result != Read::ok)
        return opened;
    const auto size = static_cast<size_t>(st.st_size);
    if (size > 0) {
        void *address = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (address != MAP_FAILED) {
            bytes.adopt_mapping(address, size);
            return Read{Read::ok};
        }
    }
    std::vector<unsigned char> read_bytes;
    Read read = read_open(fd, size, read_bytes);
    if (read.result == Read::ok)
        bytes.adopt(std::move(read_bytes));
    return read;
}

// The names in a directory that pass keep; a directory that cannot be read
// (gone since the store was opened, say) is reported and counts as empty.
template <typename Keep>
std::vector<std::string> list_directory(const std::string &dir, Keep keep)
{
    std::vector<std::string> names;
    DIR *d = opendir(dir.c_str());
    if (!d) {
        warn(gettext("certlib: cannot open %s: %s"), dir.c_str(),
             std::strerror(errno));
        return names;
    }
    while (const dirent *e = readdir(d))
        if (keep(e->d_name))
            names.emplace_back(e->d_name);
    closedir(d);
    return names;
}

// Reports why a stored file could not be read; false when it is to be
// skipped.  A file removed since the directory was read is no fault: a
// concurrent removal took it, and an add may have filled the name again
// since.  A name that is a link (a dangling one) is.
bool usable(const std::string &path, const Read &read)
{
    struct stat st;
    bool vanished = read.result == Read::failed && read.error == ENOENT &&
                    (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode));
    if (read.result == Read::failed && !vanished)
        warn(gettext("certlib: %s: %s"), path.c_str(), std::strerror(read.error));
    return read.result == Read::ok;
}

void collect_cert(xtk_x509_cert *cert, void *arg)
{
    static_cast<std::vector<cert_ptr> *>(arg)->emplace_back(cert);
}

} // namespace

FileBytes::~FileBytes()
{
    if (mapped_)
        munmap(const_cast<unsigned char *>(data_), size_);
}

void FileBytes::adopt_mapping(void *address, size_t size)
{
    data_ = static_cast<const unsigned char *>(address);
    size_ = size;
    mapped_ = true;
}

void FileBytes::adopt(std::vector<unsigned char> &&bytes)
{
    read_ = std::move(bytes);
    data_ = read_.data();
    size_ = read_.size();
}

void load_crls(Store &s)
{
    if (s.crls_loaded || !s.open)
        return;
    s.crls_loaded = true;
    if (!s.crls_present)
        return;
    std::vector<std::string> slots = list_directory(
        s.crls_dir, [](const char *name) { return is_slot_name(name); });
    std::sort(slots.begin(), slots.end(), slot_less);
    for (std::string &slot : slots) {
        std::string path = s.crls_dir + slot;
        auto stored = std::make_unique<StoredCrl>();
        struct stat st;
        if (!usable(path, map_file(path, stored->bytes, st)))
            continue;
        // The entries are read when a report or a selector reaches them,
        // so that listing names costs nothing per entry.
        stored->crl.reset(xtk_x509_crl_allocate());
        if (!stored->crl ||
            xtk_x509_crl_decode_in_place(stored->bytes.data(),
                                         stored->bytes.size(),
                                         stored->crl.get(), false) != 0) {
            warn(gettext("certlib: %s: not a CRL, skipped"), path.c_str());
            continue;
        }
        const char *name = nullptr;
        if (xtk_x509_crl_get_issuer_name(stored->crl.get(), &name) && name)
            stored->name = name;
        stored->slot = std::move(slot);
        stored->entry = crl_entry{stored->bytes.data(), stored->bytes.size(),
                                  stored->slot.c_str(), stored->crl.get(),
                                  stored->name.c_str(),
                                  static_cast<uint64_t>(st.st_dev),
                                  static_cast<uint64_t>(st.st_ino)};
        s.crls.push_back(std::move(stored));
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
    std::vector<std::string> files = list_directory(
        s.certs_dir, [](const char *name) { return name[0] != '.'; });
    std::sort(files.begin(), files.end());
    std::vector<unsigned char> bytes;
    for (const std::string &file : files) {
        std::string path = s.certs_dir + file;
        if (!usable(path, read_file(path, bytes)))
            continue;
        std::vector<cert_ptr> found;
        if (xtk_x509_cert_decode_all(bytes.data(), bytes.size(), collect_cert,
                                     &found) <= 0) {
            warn(gettext("certlib: %s: no certificate, skipped"),
                 path.c_str());
            continue;
        }
        for (cert_ptr &cert : found) {
            auto stored = std::make_unique<StoredCert>();
            stored->file = file;
            stored->cert = std::move(cert);
            size_t count = 0;
            const unsigned char *der =
                xtk_x509_cert_der(stored->cert.get(), &count);
            stored->entry = cert_entry{der, count, stored->file.c_str(),
                                       stored->cert.get(), nullptr};
            s.certs.push_back(std::move(stored));
        }
    }
}

} // namespace certlib
