#include "ops/export.h"

#include <dirent.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <span>
#include <string>
#include <system_error>

#include "front/diag.h"
#include "front/fatal.h"
#include "front/state.h"
#include "ops/select.h"
#include "platform/xtk.hpp"

namespace {

[[noreturn]] void fail(const char *format, const std::string &path, int err)
{
    std::fprintf(stderr, _(format), path.c_str(), std::strerror(err));
    std::fputc('\n', stderr);
    finish(1);
}

// Eight lower-case hex digits, the separator and decimal digits: the names
// that hashed directories give CRLs ("<hash>.r<n>") and certificates
// ("<hash>.<n>").
bool is_hashed_name(const char *name, const char *separator)
{
    for (int i = 0; i < 8; i++)
        if (!std::isxdigit(static_cast<unsigned char>(name[i])) ||
            std::isupper(static_cast<unsigned char>(name[i])))
            return false;
    const size_t length = std::strlen(separator);
    if (std::strncmp(name + 8, separator, length) != 0 || !name[8 + length])
        return false;
    for (const char *p = name + 8 + length; *p; p++)
        if (*p < '0' || *p > '9')
            return false;
    return true;
}

// One file of the directory, named as a hashed directory names it, as PEM
// with the label.  A server reading the directory meanwhile sees the old
// file or the new one, never a part.
void write_hashed(const std::string &name, const char *label,
                  const unsigned char *bytes, size_t count)
{
    const std::string path = std::string(exporting.dir) + "/" + name;
    const std::string scratch = std::string(exporting.dir) + "/." + name + "." +
                                std::to_string(getpid());
    const std::string begin = std::string("-----BEGIN ") + label + "-----";
    const std::string end = std::string("-----END ") + label + "-----";
    errno = 0;
    if (!xtk_write_file_base64(scratch.c_str(), begin.c_str(), end.c_str(), bytes, count)) {
        int err = errno ? errno : EIO;
        unlink(scratch.c_str());
        fail(N_("revstore: cannot write %s: %s"), path, err);
    }
    if (rename(scratch.c_str(), path.c_str()) != 0) {
        int err = errno;
        unlink(scratch.c_str());
        fail(N_("revstore: cannot write %s: %s"), path, err);
    }
    exporting.written.insert(name);
}

// The files of earlier exports that this one did not write again: the
// certificates' only where this one writes certificates.
void remove_stale(const std::string &dir)
{
    DIR *d = opendir(dir.c_str());
    if (!d)
        fail(N_("revstore: cannot read %s: %s"), dir, errno);
    while (const dirent *e = readdir(d)) {
        const bool ours = is_hashed_name(e->d_name, ".r") ||
                          (exporting.certificates && is_hashed_name(e->d_name, "."));
        if (!ours || exporting.written.count(e->d_name))
            continue;
        std::string path = dir + "/" + e->d_name;
        if (unlink(path.c_str()) != 0 && errno != ENOENT) {
            int err = errno;
            closedir(d);
            fail(N_("revstore: cannot remove %s: %s"), path, err);
        }
    }
    closedir(d);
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

// A verifier that reads the directory alone (-CApath) finds the CAs
// there: every CA certificate of the store, each once, whichever files
// hold it.
int export_cert(cert_entry *entry)
{
    if (!xtk_x509_cert_coverage(entry->cert).ca)
        return 0;
    const std::span<const unsigned char> der = xtk_x509_cert_der(entry->cert);
    if (!exporting.certs.insert(std::string(der.begin(), der.end())).second)
        return 0;
    const std::string hash = xtk_hash_text(xtk_x509_cert_subject_hash(entry->cert).value_or(0));
    std::string name = hash + "." + std::to_string(exporting.per_cert_hash[hash]++);
    write_hashed(name, "CERTIFICATE", der.data(), der.size());
    if (debug_enabled()) {
        std::fprintf(stderr, _("Exported a certificate of %s as %s."), entry->file,
                     name.c_str());
        std::fputc('\n', stderr);
    }
    return 0;
}

} // namespace

int export_crls(const char *dir, certspec *spec, bool with_certificates)
{
    exporting.dir = dir;
    exporting.certificates = with_certificates;
    std::error_code made;
    std::filesystem::create_directories(dir, made);
    if (made)
        fail(N_("revstore: cannot create %s: %s"), dir, made.value());
    if (spec) {
        select_crls(spec, export_crl, export_crl_from_cert);
        if (!matches) {
            say(N_("revstore: no CRL found"));
            return 1;
        }
    } else {
        certlib_iterate_crls(export_current);
    }
    if (with_certificates)
        certlib_find_cert_spec(nullptr, export_cert);
    remove_stale(dir);
    return 0;
}

int export_crl(crl_entry *entry)
{
    matches = 1;
    // Certificates that share a CRL hand it over once each.
    if (!exporting.slots.insert(entry->slot).second)
        return 0;
    const std::string hash = xtk_hash_text(xtk_x509_crl_issuer_hash(entry->crl).value_or(0));
    std::string name = hash + ".r" + std::to_string(exporting.per_hash[hash]++);
    write_hashed(name, "X509 CRL", entry->data, entry->datalen);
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
