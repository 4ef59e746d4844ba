// Exporting CRLs (--export-hashed) into a directory as OpenSSL's hashed
// directories name them.
#pragma once

#include "platform/certlib.h"

// Writes the current complete CRL of every scope, or with a spec the
// selected CRLs, into dir as PEM files "<issuer hash>.r<n>"; with
// with_certificates, also every CA certificate of the store as
// "<subject hash>.<n>".  Each file is written under a new scratch name
// that cannot be guessed, never through a link, and renamed; a stored CRL
// that changed while it was copied is not written.  Then removes the other
// "<hash>.r<n>" files of dir (with with_certificates the other
// "<hash>.<n>" files too) and the scratch files of exports that were
// killed, naming each entry that cannot be removed.  Holds an advisory
// lock on dir from before it reads the store to its end.  Creates dir
// when it is missing.  Returns the exit status: 1 where a file was not
// written or not removed; a spec that selects nothing leaves dir as it
// was.
int export_crls(const char *dir, certspec *spec, bool with_certificates = false);
