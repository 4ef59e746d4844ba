// Extracting CRLs (-e) as PEM or BER.
#pragma once

#include <cstddef>

#include "platform/certlib.h"

// Writes every selected CRL to outfile (null: standard output) in format
// (null or "pem", or "ber").  Returns only when something was written:
// whether a file changed, false where outfile is a regular file that held
// these bytes already and is left as it was.  With --json and outfile,
// prints a line of JSON that says which.  A failure ends the run with
// status 1 after the message of its format and one naming the file and why.
bool extract_crls(certspec *spec, const char *outfile, const char *format);
int extract_crl(crl_entry *entry);
int extract_crl_from_cert(cert_entry *entry);
