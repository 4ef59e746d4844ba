// Exporting CRLs (--export-hashed) into a directory as OpenSSL's hashed
// directories name them.
#pragma once

#include "platform/certlib.h"

// Writes the current CRLs (neither superseded nor refuted by their issuer's
// certificates), or with a spec the selected ones, into dir as PEM files
// "<issuer hash>.r<n>", each under a scratch name first and then renamed;
// with_certificates, also every CA certificate of the store as
// "<subject hash>.<n>"; then removes the other "<hash>.r<n>" files of dir,
// and with_certificates the other "<hash>.<n>" files.  Creates dir when it
// is missing.  Returns the exit status; a spec that selects nothing leaves
// dir as it was.
int export_crls(const char *dir, certspec *spec, bool with_certificates = false);
int export_crl(crl_entry *entry);
int export_crl_from_cert(cert_entry *entry);
