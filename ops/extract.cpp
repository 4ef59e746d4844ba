#include "ops/extract.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "ops/link_rule.h"
#include "ops/outfile.h"
#include "ops/replaced_file.h"
#include "ops/select.h"
#include "ops/shown.h"
#include "platform/values/fd.h"
#include "platform/xtk.hpp"
#include "report/iprintf.h"
#include "report/report.h"
#include "runtime/diag.h"
#include "runtime/fatal.h"
#include "runtime/state.h"

namespace {

// What extract_open_error holds for a link that the link rule refuses.
constexpr int link_refused = -1;

const char *failure_of(const char *format)
{
    return !format || std::strcmp(format, "pem") == 0
               ? N_("Failure to extract PEM format.")
               : N_("Unable to write to output file.");
}

// The format's own line, then the file and why: a cron mail that says only
// that a format failed leaves the administrator to guess which file.
[[noreturn]] void failed(const char *format, int err)
{
    say(failure_of(format));
    if (extract_outfile) {
        std::fprintf(stderr, _("revstore: cannot write %s: %s"), shown(extract_outfile).c_str(),
                     err == link_refused ? _("a symbolic link of another user in a directory "
                                             "that everybody may write; not followed")
                                         : std::strerror(err));
        std::fputc('\n', stderr);
    }
    finish(1);
}

// Why writing to -o failed: the error of its opening, else that of the
// write.
int write_error() { return extract_fd < 0 ? extract_open_error : errno; }

// Standard output takes the CRL through the printer's sink, as it takes
// all other output, and at once, so that a failure is this CRL's.
bool to_stdout(std::string_view bytes)
{
    iprint_raw(bytes);
    return iprint_flush();
}

// Returns only when the bytes were written: to standard output, or with -o
// to extract_fd (-1 when the file could not be opened, which fails here,
// once the format is known to be good).
void write_crl(const unsigned char *bytes, size_t count, const char *outfile,
               const char *format)
{
    if (!format || std::strcmp(format, "pem") == 0) {
        const char *first = "-----BEGIN X509 CRL-----", *last = "-----END X509 CRL-----";
        if (outfile ? !xtk_write_fd_base64(extract_fd, first, last, bytes, count)
                    : !to_stdout(xtk_pem_text(first, last, {bytes, count})))
            failed(format, write_error());
        debug(N_("Wrote in PEM format."));
    } else if (std::strcmp(format, "ber") == 0) {
        if (outfile ? !xtk_write_fd(extract_fd, bytes, count)
                    : !to_stdout({reinterpret_cast<const char *>(bytes), count}))
            failed(format, write_error());
        debug(N_("Wrote in BER format."));
    } else {
        say(N_("Invalid Format."));
        finish(1);
    }
}

// A device or a FIFO, opened along a way without links and never through
// one: what another user swaps in for a FIFO of theirs after the look is
// not followed.  Only /proc's links to open files (/dev/stdout) are, which
// no other user can plant.
unique_fd open_in_place(const std::string &path)
{
    constexpr int flags = O_WRONLY | O_NOCTTY | O_CLOEXEC;
    if (path.starts_with("/proc/"))
        return unique_fd(::open(path.c_str(), flags));
    const unique_fd dir = open_directory_without_links(directory_part(path));
    const size_t slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return dir ? unique_fd(openat(dir.get(), name.c_str(), flags | O_NOFOLLOW)) : unique_fd();
}

// Where -o's CRLs go: a regular file (or a new one) is replaced only once
// every CRL is written, so that a server that reloads it meanwhile, and a
// run that fails halfway, find the old file whole; a device or a FIFO
// (/dev/stdout into a pipe) is written as it stands.  Either is reached
// only through links that the link rule lets a write follow.
struct Output {
    ReplacedFile replaced;
    unique_fd in_place;
    bool replacing = false;

    void open(const char *outfile)
    {
        std::string path;
        if (!followed_path(outfile, link_rule::protected_symlinks, path)) {
            extract_open_error = errno == EACCES ? link_refused : errno;
            return;
        }
        replacing = replaceable(path);
        if (replacing) {
            if (replaced.open(path, 0644, false))
                extract_fd = replaced.fd();
        } else {
            in_place = open_in_place(path);
            extract_fd = in_place.get();
        }
        if (extract_fd < 0)
            extract_open_error = errno;
    }
    // A file that holds the bytes already is left as it is; what is
    // written in place always counts as a change.
    bool close(bool &changed)
    {
        changed = true;
        return replacing ? replaced.replace(&changed) : in_place.close();
    }
};

} // namespace

bool extract_crls(certspec *spec, const char *outfile, const char *format)
{
    // Writing a slot file would change a stored CRL, and a new name there
    // would be read as one: refused before anything is opened.
    if (outfile && in_crl_directory(outfile)) {
        say(N_("revstore: the output file is in the CRL directory, refused"));
        finish(1);
    }
    extract_outfile = outfile;
    extract_format = format;
    std::optional<Output> output;
    if (outfile)
        output.emplace().open(outfile);
    select_crls(spec, extract_crl, extract_crl_from_cert);
    if (!matches) {
        say(N_("Not match."));
        finish(1);
    }
    bool changed = true;
    if (output && !output->close(changed))
        failed(format, errno);
    if (errors)
        finish(1);
    if (outfile && json_output)
        print_output_json(outfile, changed);
    return changed;
}

int extract_crl(crl_entry *entry)
{
    matches = 1;
    // Copied first and written only once the store says that the copy
    // holds the bytes it read: a stored CRL that another process changes
    // or cuts short meanwhile is not written out at all.
    const std::vector<unsigned char> bytes(entry->data, entry->data + entry->datalen);
    if (!certlib_crl_intact(entry)) {
        // With -o the file is left as it was; on standard output the
        // other CRLs still go.
        if (extract_outfile)
            finish(1);
        errors = 1;
        return 1;
    }
    write_crl(bytes.data(), bytes.size(), extract_outfile, extract_format);
    return 1;
}

int extract_crl_from_cert(cert_entry *entry)
{
    return act_on_attached(entry, extract_crl);
}
