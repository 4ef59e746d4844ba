#include "ops/export.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "front/diag.h"
#include "front/fatal.h"
#include "front/state.h"
#include "ops/select.h"
#include "platform/fd.h"
#include "platform/xtk.hpp"

namespace {

void report(const char *format, const std::string &path, int err)
{
    std::fprintf(stderr, _(format), path.c_str(), std::strerror(err));
    std::fputc('\n', stderr);
}

[[noreturn]] void fail(const char *format, const std::string &path, int err)
{
    report(format, path, err);
    finish(1);
}

// "<eight hex digits>.r<decimal>": the names a hashed directory gives
// CRLs; the length of the name that is one, else 0.
size_t hashed_crl_name(const char *name)
{
    for (int i = 0; i < 8; i++)
        if (!std::isxdigit(static_cast<unsigned char>(name[i])) ||
            std::isupper(static_cast<unsigned char>(name[i])))
            return 0;
    if (std::strncmp(name + 8, ".r", 2) != 0 || !std::isdigit(static_cast<unsigned char>(name[10])))
        return 0;
    size_t length = 11;
    while (std::isdigit(static_cast<unsigned char>(name[length])))
        length++;
    return length;
}

bool is_hashed_crl_name(const char *name)
{
    const size_t length = hashed_crl_name(name);
    return length > 0 && name[length] == '\0';
}

// ".<hashed name>.<anything>": a scratch file of an export, this one's or
// one that was killed before it renamed its file.
bool is_scratch_name(const char *name)
{
    if (name[0] != '.')
        return false;
    const size_t length = hashed_crl_name(name + 1);
    return length > 0 && name[1 + length] == '.' && name[2 + length] != '\0';
}

// Sixteen hex digits that nobody can guess: whoever may write into the
// directory must not be able to lay a link under the next scratch name.
std::string unpredictable()
{
    unsigned char bytes[8];
    size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno != EINTR)
            fail(N_("revstore: cannot write %s: %s"), exporting.dir, errno);
        if (n > 0)
            got += static_cast<size_t>(n);
    }
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char b : bytes) {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

struct dir_close {
    void operator()(DIR *d) const { closedir(d); }
};

// Removes the names of dir for which remove says so; an entry that cannot
// be removed is named and the rest go on.  False when one could not be.
template <typename Remove>
bool remove_entries(int dir, Remove remove)
{
    const int fd = dup(dir);
    std::unique_ptr<DIR, dir_close> d(fd < 0 ? nullptr : fdopendir(fd));
    if (!d) {
        if (fd >= 0)
            close(fd);
        fail(N_("revstore: cannot read %s: %s"), exporting.dir, errno);
    }
    // The copy shares the descriptor's place in the listing.
    rewinddir(d.get());
    bool all = true;
    while (const dirent *e = readdir(d.get())) {
        if (!remove(e->d_name))
            continue;
        if (unlinkat(dir, e->d_name, 0) != 0 && errno != ENOENT) {
            report(N_("revstore: cannot remove %s: %s"), std::string(exporting.dir) + "/" + e->d_name,
                   errno);
            all = false;
        }
    }
    return all;
}

// An export made without patterns holds the current complete CRL of every
// scope: every shard, every key.  No delta CRL: a verifier that does not
// ask for deltas takes one for a complete CRL and misses what its base
// revokes.
int export_current(crl_entry *entry)
{
    certlib_standing standing{};
    if (certlib_crl_standing(entry, &standing) != 0 || !standing.current ||
        xtk_x509_crl_is_delta(entry->crl))
        return 0;
    return export_crl(entry);
}

} // namespace

int export_crls(const char *dir, certspec *spec)
{
    exporting.dir = dir;
    std::error_code made;
    std::filesystem::create_directories(dir, made);
    if (made)
        fail(N_("revstore: cannot create %s: %s"), dir, made.value());
    // Held from before the store is read to the last rename, so that of two
    // exports that overlap the later one's files are the ones that stay,
    // and no scratch file swept here is one that a live export writes.
    exporting.fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (exporting.fd < 0)
        fail(N_("revstore: cannot read %s: %s"), dir, errno);
    while (flock(exporting.fd, LOCK_EX) != 0)
        if (errno != EINTR)
            fail(N_("revstore: cannot read %s: %s"), dir, errno);
    if (!remove_entries(exporting.fd, is_scratch_name))
        exporting.failed = true;
    if (spec) {
        select_crls(spec, export_crl, export_crl_from_cert);
        if (!matches) {
            say(N_("revstore: no CRL found"));
            return 1;
        }
    } else {
        certlib_iterate_crls(export_current);
    }
    // The files of earlier exports that this one did not write again.
    if (!remove_entries(exporting.fd, [](const char *name) {
            return is_hashed_crl_name(name) && !exporting.written.count(name);
        }))
        exporting.failed = true;
    return exporting.failed || errors ? 1 : 0;
}

int export_crl(crl_entry *entry)
{
    matches = 1;
    // Certificates that share a CRL hand it over once each.
    if (!exporting.slots.insert(entry->slot).second)
        return 0;
    const std::string hash = xtk_hash_text(xtk_x509_crl_issuer_hash(entry->crl).value_or(0));
    std::string name = hash + ".r" + std::to_string(exporting.per_hash[hash]++);
    std::string path = std::string(exporting.dir) + "/" + name;
    // A server reading the directory meanwhile sees the old file or the
    // new one, never a part.  A new scratch name, never a link: whatever
    // lies under it is not followed.
    const std::string scratch = "." + name + "." + unpredictable();
    unique_fd file(openat(exporting.fd, scratch.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!file)
        fail(N_("revstore: cannot write %s: %s"), path, errno);
    const std::string text = xtk_pem_text("-----BEGIN X509 CRL-----", "-----END X509 CRL-----",
                                          {entry->data, entry->datalen});
    if (!write_all(file.get(), {reinterpret_cast<const unsigned char *>(text.data()),
                                text.size()}) ||
        !file.close()) {
        const int err = errno;
        unlinkat(exporting.fd, scratch.c_str(), 0);
        fail(N_("revstore: cannot write %s: %s"), path, err);
    }
    // A stored CRL that changed while it was copied is not written out.
    if (!certlib_crl_intact(entry)) {
        unlinkat(exporting.fd, scratch.c_str(), 0);
        exporting.failed = true;
        return 0;
    }
    if (renameat(exporting.fd, scratch.c_str(), exporting.fd, name.c_str()) != 0) {
        const int err = errno;
        unlinkat(exporting.fd, scratch.c_str(), 0);
        fail(N_("revstore: cannot write %s: %s"), path, err);
    }
    exporting.written.insert(name);
    if (debug_enabled()) {
        std::fprintf(stderr, _("Exported slot %s as %s."), entry->slot, name.c_str());
        std::fputc('\n', stderr);
    }
    return 0;
}

int export_crl_from_cert(cert_entry *entry)
{
    return act_on_attached(entry, export_crl);
}
