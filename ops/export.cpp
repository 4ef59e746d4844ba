#include "ops/export.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <span>
#include <filesystem>
#include <map>
#include <set>
#include <unordered_set>
#include <vector>
#include <string>
#include <system_error>
#include <vector>

#include "ops/export_record.h"
#include "ops/scratch_name.h"
#include "ops/link_rule.h"
#include "ops/select.h"
#include "report/report.h"
#include "platform/values/fd.h"
#include "platform/x509/x509.hpp"
#include "runtime/diag.h"
#include "runtime/fatal.h"
#include "runtime/state.h"

namespace {

// What one export has done so far.
struct Export {
    const char *dir = nullptr;                // the hashed directory
    int fd = -1;                              // it, open and locked to the end
    bool failed = false;                      // a file not written or not removed
    std::map<std::string, int> per_hash;      // CRLs written under each hash
    std::set<std::string> slots;              // slots written
    std::set<std::string> written;            // file names written or left right
    std::set<std::string> recorded;           // what the record says earlier exports wrote
    bool has_record = false;                  // a record was there to say it
    std::vector<std::string> renamed;         // the names written anew
    std::vector<std::string> unchanged;       // the names already right
    std::vector<std::string> removed;         // the names removed
    bool certificates = false;                // --with-certificates
    std::map<std::string, int> per_cert_hash; // certificates under each hash
    std::set<std::string> certs;              // the DER of those written
    std::vector<const crl_entry *> exported;  // the CRLs written, in order
    mode_t file_mode = 0644;                  // what a new file gets
    // The names in the directory once the scratch files went: one look
    // at it for all, rather than one per file written.
    std::unordered_set<std::string> present;
    unguessable_names names;                  // for the scratch names
};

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

// Eight lower-case hex digits, the separator and decimal digits: the
// names that hashed directories give CRLs ("<hash>.r<n>") and certificates
// ("<hash>.<n>").  The length of the name at the start of text that is
// one, else 0.
size_t hashed_name(const char *text, const char *separator)
{
    for (int i = 0; i < 8; i++)
        if (!std::isxdigit(static_cast<unsigned char>(text[i])) ||
            std::isupper(static_cast<unsigned char>(text[i])))
            return 0;
    const size_t after = 8 + std::strlen(separator);
    if (std::strncmp(text + 8, separator, after - 8) != 0 ||
        !std::isdigit(static_cast<unsigned char>(text[after])))
        return 0;
    size_t length = after + 1;
    while (std::isdigit(static_cast<unsigned char>(text[length])))
        length++;
    return length;
}

bool is_hashed_name(const char *name, const char *separator)
{
    const size_t length = hashed_name(name, separator);
    return length > 0 && name[length] == '\0';
}

// ".<hashed name>.<anything>": a scratch file of an export, this one's or
// one that was killed before it renamed its file; also the record's.
bool is_scratch_name(const char *name)
{
    if (name[0] != '.')
        return false;
    const size_t record = std::strlen(export_record_name);
    if (std::strncmp(name, export_record_name, record) == 0 && name[record] == '.' &&
        name[record + 1] != '\0')
        return true;
    for (const char *separator : {".r", "."}) {
        const size_t length = hashed_name(name + 1, separator);
        if (length > 0 && name[1 + length] == '.' && name[2 + length] != '\0')
            return true;
    }
    return false;
}

std::string unpredictable(Export &x)
{
    std::string text;
    if (!x.names.next(text))
        fail(N_("revstore: cannot write %s: %s"), x.dir, errno);
    return text;
}

mode_t current_umask()
{
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}

struct dir_close {
    void operator()(DIR *d) const { closedir(d); }
};

// Removes the names of dir for which remove says so; an entry that cannot
// be removed is named and the rest go on.  False when one could not be.
template <typename Remove>
bool remove_entries(const Export &x, Remove remove)
{
    const int dir = x.fd;
    const int fd = dup(dir);
    std::unique_ptr<DIR, dir_close> d(fd < 0 ? nullptr : fdopendir(fd));
    if (!d) {
        if (fd >= 0)
            close(fd);
        fail(N_("revstore: cannot read %s: %s"), x.dir, errno);
    }
    // The copy shares the descriptor's place in the listing.
    rewinddir(d.get());
    bool all = true;
    while (const dirent *e = readdir(d.get())) {
        if (!remove(e->d_name))
            continue;
        if (unlinkat(dir, e->d_name, 0) != 0 && errno != ENOENT) {
            report(N_("revstore: cannot remove %s: %s"), std::string(x.dir) + "/" + e->d_name,
                   errno);
            all = false;
        }
    }
    return all;
}

// Whether the directory holds the file as this export would write it: ours,
// with the mode a new one gets, and the same bytes.  Such a file is left
// alone, so that exporting an unchanged store writes nothing.  A link is
// not followed.
bool already_there(const Export &x, const std::string &name, const std::string &text)
{
    const unique_fd file(
        openat(x.fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st;
    if (!file || fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        st.st_uid != geteuid() || (st.st_mode & 07777) != x.file_mode ||
        static_cast<unsigned long long>(st.st_size) != text.size())
        return false;
    // One byte more than expected tells a file that grew meanwhile.
    std::string old(text.size() + 1, '\0');
    const ssize_t used = read_full(file.get(), old.data(), old.size());
    return used == static_cast<ssize_t>(text.size()) &&
           old.compare(0, text.size(), text) == 0;
}

// One file of the directory, named as a hashed directory names it, as PEM
// with the label.  A server reading the directory meanwhile sees the old
// file or the new one, never a part.  A new scratch name, never a link:
// whatever lies under it is not followed.  False, with nothing written,
// where the bytes were no longer the stored ones by the time they were
// copied (intact says so).
// A write that failed ends the export, with the files renamed so far
// recorded beside the earlier ones: they are the tool's to remove later.
[[noreturn]] void give_up(Export &x, const std::string &path, int err)
{
    std::set<std::string> names = x.recorded;
    names.insert(x.written.begin(), x.written.end());
    (void)write_export_record(x.fd, std::string(export_record_name) + "." + unpredictable(x),
                              names);
    fail(N_("revstore: cannot write %s: %s"), path, err);
}

// What writing a file without a scratch name came to.
enum class Unnamed { linked, not_intact, cannot };

// A name that the directory did not hold gets its file without a scratch
// name: written unnamed (O_TMPFILE) and linked in whole, one entry made
// instead of two and a rename.  Where the file system cannot, or anything
// fails, nothing is left and the caller writes the file through a scratch
// name instead, which also replaces a file that took the name meanwhile
// and reports what fails again.
template <typename Intact>
Unnamed write_unnamed(Export &x, const std::string &name, const std::string &text,
                      Intact intact)
{
    unique_fd file(openat(x.fd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644));
    if (!file || !write_all(file.get(), {reinterpret_cast<const unsigned char *>(text.data()),
                                         text.size()}))
        return Unnamed::cannot;
    if (!intact())
        return Unnamed::not_intact;
    // Linking a descriptor's file by its name under /proc needs no
    // privilege, unlike AT_EMPTY_PATH.
    const std::string self = "/proc/self/fd/" + std::to_string(file.get());
    if (linkat(AT_FDCWD, self.c_str(), x.fd, name.c_str(), AT_SYMLINK_FOLLOW) != 0)
        return Unnamed::cannot;
    x.written.insert(name);
    x.renamed.push_back(name);
    if (!file.close())
        give_up(x, std::string(x.dir) + "/" + name, errno);
    return Unnamed::linked;
}

template <typename Intact>
bool write_hashed(Export &x, const std::string &name, const char *label,
                  std::span<const unsigned char> bytes, Intact intact)
{
    const std::string path = std::string(x.dir) + "/" + name;
    const std::string begin = std::string("-----BEGIN ") + label + "-----";
    const std::string end = std::string("-----END ") + label + "-----";
    const std::string text = xtk_pem_text(begin.c_str(), end.c_str(), bytes);
    if (x.present.count(name) && already_there(x, name, text)) {
        if (!intact())
            return false;
        x.written.insert(name);
        x.unchanged.push_back(name);
        return true;
    }
    if (!x.present.count(name))
        switch (write_unnamed(x, name, text, intact)) {
        case Unnamed::linked: return true;
        case Unnamed::not_intact: return false;
        case Unnamed::cannot: break;
        }
    const std::string scratch = "." + name + "." + unpredictable(x);
    unique_fd file(openat(x.fd, scratch.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!file)
        give_up(x, path, errno);
    if (!write_all(file.get(), {reinterpret_cast<const unsigned char *>(text.data()),
                                text.size()}) ||
        !file.close()) {
        const int err = errno;
        unlinkat(x.fd, scratch.c_str(), 0);
        give_up(x, path, err);
    }
    if (!intact()) {
        unlinkat(x.fd, scratch.c_str(), 0);
        return false;
    }
    if (renameat(x.fd, scratch.c_str(), x.fd, name.c_str()) != 0) {
        const int err = errno;
        unlinkat(x.fd, scratch.c_str(), 0);
        give_up(x, path, err);
    }
    x.written.insert(name);
    x.renamed.push_back(name);
    return true;
}

// The first name of the hash after those taken: by this export, or by an
// entry that no export of the tool's wrote (a hash link of the system's
// certificates, say), which is left as it is.  A verifier looks the names
// up from .0 (or .r0) on until one is missing, so that both are found.
std::string free_name(Export &x, std::map<std::string, int> &counts, const std::string &hash,
                      const char *separator)
{
    for (int &n = counts[hash];; n++) {
        std::string name = hash + separator + std::to_string(n);
        if (x.written.count(name))
            continue;
        if (x.present.count(name) && !x.recorded.count(name))
            continue;
        n++;
        return name;
    }
}

// A verifier that reads the directory alone (-CApath) finds the CAs
// there: every CA certificate of the store, each once, whichever files
// hold it.
void export_cert(Export &x, const cert_entry &entry, bool signer = false)
{
    if (!signer && !xtk_x509_cert_coverage(entry.cert).ca)
        return;
    const std::span<const unsigned char> der = xtk_x509_cert_der(entry.cert);
    if (!x.certs.insert(std::string(der.begin(), der.end())).second)
        return;
    const std::string hash = xtk_hash_text(xtk_x509_cert_subject_hash(entry.cert).value_or(0));
    std::string name = free_name(x, x.per_cert_hash, hash, ".");
    write_hashed(x, name, "CERTIFICATE", der, [] { return true; });
    if (debug_enabled()) {
        std::fprintf(stderr, _("Exported a certificate of %s as %s."), entry.file,
                     name.c_str());
        std::fputc('\n', stderr);
    }
}

void export_crl(Export &x, const crl_entry &entry)
{
    // Certificates that share a CRL hand it over once each.
    if (!x.slots.insert(entry.slot).second)
        return;
    x.exported.push_back(&entry);
    const std::string hash = xtk_hash_text(xtk_x509_crl_issuer_hash(entry.crl).value_or(0));
    std::string name = free_name(x, x.per_hash, hash, ".r");
    // A stored CRL that changed while it was copied is not written out.
    if (!write_hashed(x, name, "X509 CRL", {entry.data, entry.datalen},
                      [&entry] { return certlib_crl_intact(&entry); })) {
        x.failed = true;
        return;
    }
    if (debug_enabled()) {
        std::fprintf(stderr, _("Exported slot %s as %s."), entry.slot, name.c_str());
        std::fputc('\n', stderr);
    }
}

// Every CA certificate, and the certificates that sign the CRLs written
// (a separate CRL signer need not be a CA), so that a verifier given the
// directory alone finds each CRL's signer.
void export_certs(Export &x)
{
    const certlib_selection all = certlib_select(certlib_of::certs, nullptr);
    std::map<const xtk_x509_cert *, const cert_entry *> entry_of;
    for (const cert_entry *cert : all.certs) {
        entry_of.emplace(cert->cert, cert);
        export_cert(x, *cert);
    }
    for (const xtk_x509_cert *signer : certlib_crl_signers(x.exported.data(), x.exported.size()))
        if (auto found = signer ? entry_of.find(signer) : entry_of.end(); found != entry_of.end())
            export_cert(x, *found->second, true);
}

// The directory, made where it is missing and reached only through links
// of the caller's or root's (another user's link would turn the export,
// and its removals, on a directory of that user's choosing), open and
// locked.  Held from before the store is read to the last rename, so that
// of two exports that overlap the later one's files are the ones that
// stay, and no scratch file swept here is one that a live export writes.
unique_fd open_directory(const char *dir)
{
    std::string path, link;
    if (!followed_path(dir, link_rule::callers_own, path, &link)) {
        if (errno != EACCES)
            fail(N_("revstore: cannot read %s: %s"), dir, errno);
        std::fprintf(stderr, _("revstore: cannot write %s: %s"), dir,
                     _("a symbolic link on the way is another user's; not followed"));
        std::fputc('\n', stderr);
        finish(1);
    }
    std::error_code made;
    std::filesystem::create_directories(path, made);
    if (made)
        fail(N_("revstore: cannot create %s: %s"), dir, made.value());
    unique_fd fd = open_directory_without_links(path);
    if (!fd)
        fail(N_("revstore: cannot read %s: %s"), dir, errno);
    while (flock(fd.get(), LOCK_EX) != 0)
        if (errno != EINTR)
            fail(N_("revstore: cannot read %s: %s"), dir, errno);
    return fd;
}

// What earlier exports wrote.  A directory without a record was last
// exported into by a version that kept none, if at all: its CRL names of
// the caller's regular files are taken for that one's, as it removed
// them too; certificate names only with a record, since a hashed
// directory of the system's certificates holds those.
void read_record(Export &x)
{
    if (std::optional<std::set<std::string>> names = read_export_record(x.fd)) {
        x.has_record = true;
        for (const std::string &name : *names)
            if (is_hashed_name(name.c_str(), ".r") || is_hashed_name(name.c_str(), "."))
                x.recorded.insert(name);
        return;
    }
    remove_entries(x, [&x](const char *name) {
        struct stat st;
        if (is_hashed_name(name, ".r") && fstatat(x.fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(st.st_mode) && st.st_uid == geteuid())
            x.recorded.insert(name);
        return false;
    });
}

// The files of earlier exports that this one did not write again (the
// certificates' only where this one writes certificates) go, where they
// are still files of the caller's; then the record holds what stays.
void remove_unwritten(Export &x)
{
    std::set<std::string> kept;
    for (const std::string &name : x.recorded) {
        struct stat st;
        const bool cert = !is_hashed_name(name.c_str(), ".r");
        if (x.written.count(name) || (cert && !x.certificates))
            kept.insert(name);
        else if (fstatat(x.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
                 st.st_uid != geteuid() || S_ISDIR(st.st_mode))
            continue;  // gone, or no longer the file it wrote
        else if (unlinkat(x.fd, name.c_str(), 0) == 0 || errno == ENOENT)
            x.removed.push_back(name);
        else {
            report(N_("revstore: cannot remove %s: %s"), std::string(x.dir) + "/" + name, errno);
            kept.insert(name);
            x.failed = true;
        }
    }
    kept.insert(x.written.begin(), x.written.end());
    // Left as it is where it says it all: an unchanged export changes nothing.
    if (x.has_record && kept == x.recorded)
        return;
    if (!write_export_record(x.fd, std::string(export_record_name) + "." + unpredictable(x), kept)) {
        report(N_("revstore: cannot write %s: %s"),
               std::string(x.dir) + "/" + export_record_name, errno);
        x.failed = true;
    }
}

} // namespace

int export_crls(const char *dir, certspec *spec, bool with_certificates, bool *changed)
{
    Export x;
    x.dir = dir;
    x.certificates = with_certificates;
    x.file_mode = 0644 & ~current_umask();
    const unique_fd locked = open_directory(dir);
    x.fd = locked.get();
    if (!remove_entries(x, [&x](const char *name) {
            if (is_scratch_name(name))
                return true;
            x.present.insert(name);
            return false;
        }))
        x.failed = true;
    read_record(x);
    if (spec) {
        if (!for_selected_crls(spec, [&x](crl_entry &crl, const certlib_selection &) {
                export_crl(x, crl);
            })) {
            say(N_("revstore: no CRL found"));
            return 1;
        }
    } else {
        // Without patterns the current complete CRL of every scope: every
        // shard, every key.  No delta CRL: a verifier that does not ask
        // for deltas takes one for a complete CRL and misses what its base
        // revokes.
        const certlib_selection all = certlib_select(certlib_of::crls, nullptr);
        for (crl_entry *crl : all.crls) {
            const certlib_standing standing = all.standing(*crl);
            if (standing.current && !standing.scope.delta)
                export_crl(x, *crl);
        }
    }
    if (with_certificates)
        export_certs(x);
    remove_unwritten(x);
    if (changed)
        *changed = !x.renamed.empty() || !x.removed.empty();
    if (json_output)
        print_export_json({dir, x.renamed, x.unchanged, x.removed});
    return x.failed || errors ? 1 : 0;
}
