#include "ops/extract.h"

#include <fcntl.h>

#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "ops/outfile.h"
#include "ops/replaced_file.h"
#include "ops/select.h"
#include "platform/values/fd.h"
#include "platform/xtk.hpp"
#include "report/iprintf.h"
#include "runtime/diag.h"
#include "runtime/fatal.h"
#include "runtime/state.h"

namespace {

const char *failure_of(const char *format)
{
    return !format || std::strcmp(format, "pem") == 0
               ? N_("Failure to extract PEM format.")
               : N_("Unable to write to output file.");
}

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
                    : !to_stdout(xtk_pem_text(first, last, {bytes, count}))) {
            say(failure_of(format));
            finish(1);
        }
        debug(N_("Wrote in PEM format."));
    } else if (std::strcmp(format, "ber") == 0) {
        if (outfile ? !xtk_write_fd(extract_fd, bytes, count)
                    : !to_stdout({reinterpret_cast<const char *>(bytes), count})) {
            say(failure_of(format));
            finish(1);
        }
        debug(N_("Wrote in BER format."));
    } else {
        say(N_("Invalid Format."));
        finish(1);
    }
}

// Where -o's CRLs go: a regular file (or a new one) is replaced only once
// every CRL is written, so that a server that reloads it meanwhile, and a
// run that fails halfway, find the old file whole; a device or a FIFO
// (/dev/stdout into a pipe) is written as it stands.
struct Output {
    ReplacedFile replaced;
    unique_fd in_place;
    bool replacing = false;

    void open(const char *outfile)
    {
        replacing = replaceable(outfile);
        if (replacing) {
            if (replaced.open(outfile))
                extract_fd = replaced.fd();
        } else {
            in_place = unique_fd(::open(outfile, O_WRONLY | O_NOCTTY | O_CLOEXEC));
            extract_fd = in_place.get();
        }
    }
    bool close() { return replacing ? replaced.replace() : in_place.close(); }
};

} // namespace

void extract_crls(certspec *spec, const char *outfile, const char *format)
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
    if (output && !output->close()) {
        say(failure_of(format));
        finish(1);
    }
    if (errors)
        finish(1);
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
