// Extracting CRLs (-e) as PEM or BER.
#pragma once

#include <cstddef>

#include "platform/certlib.h"

// Writes every selected CRL to outfile (null: standard output) in format
// (null or "pem", or "ber").  Returns only when something was written.
void extract_crls(certspec *spec, const char *outfile, const char *format);
int extract_crl(crl_entry *entry);
int extract_crl_from_cert(cert_entry *entry);
