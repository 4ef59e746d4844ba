#include "ops/extract.h"

#include <cstring>

#include "front/diag.h"
#include "front/fatal.h"
#include "front/state.h"
#include "ops/outfile.h"
#include "ops/select.h"
#include "platform/xtk.h"

namespace {

// Returns only when the bytes were written.  With -o the first CRL of the
// run replaces the file and every later one is appended, so the file holds
// all of them, as standard output does.
void write_crl(const unsigned char *bytes, size_t count, const char *outfile,
               const char *format)
{
    if (!format || std::strcmp(format, "pem") == 0) {
        if (!xtk_write_file_base64(outfile, "-----BEGIN X509 CRL-----",
                                   "-----END X509 CRL-----", bytes, count,
                                   extract_started)) {
            say(N_("Failure to extract PEM format."));
            finish(1);
        }
        extract_started = true;
        debug(N_("Wrote in PEM format."));
    } else if (std::strcmp(format, "ber") == 0) {
        if (!xtk_write_file(outfile, bytes, count, extract_started)) {
            say(N_("Unable to write to output file."));
            finish(1);
        }
        extract_started = true;
        debug(N_("Wrote in BER format."));
    } else {
        say(N_("Invalid Format."));
        finish(1);
    }
}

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
    select_crls(spec, extract_crl, extract_crl_from_cert);
    if (!matches) {
        say(N_("Not match."));
        finish(1);
    }
}

int extract_crl(crl_entry *entry)
{
    matches = 1;
    write_crl(entry->data, entry->datalen, extract_outfile, extract_format);
    return 1;
}

int extract_crl_from_cert(cert_entry *entry)
{
    return act_on_attached(entry, extract_crl);
}
