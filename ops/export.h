// Exporting CRLs (--export-hashed) into a directory as OpenSSL's hashed
// directories name them.
#pragma once

#include "platform/certlib.h"

// Writes the current complete CRL of every scope, or with a spec the
// selected CRLs, into dir as PEM files "<issuer hash>.r<n>"; with
// with_certificates, also every CA certificate of the store as
// "<subject hash>.<n>".  Each file is written under a new scratch name
// that cannot be guessed, never through a link, and renamed, unless it
// holds those bytes already; a stored CRL that changed while it was copied
// is not written.  A name taken by an entry that no export wrote is passed
// over for the next number.  Then removes the files that earlier exports
// wrote (as the record in dir says, export_record.h) and this one did not
// (certificates only with with_certificates), and the scratch files of
// exports that were killed, naming each entry that cannot be removed, and
// records what it wrote.  Holds an advisory lock on dir from before it
// reads the store to its end.  Creates dir when it is missing; refuses a
// dir reached through another user's link.  With --json prints a line
// that names what it wrote, left and removed.  Returns the exit status: 1
// where a file was not written or not removed; a spec that selects
// nothing leaves dir as it was.  *changed, where given, says whether a
// file was written or removed.
int export_crls(const char *dir, certspec *spec, bool with_certificates = false,
                bool *changed = nullptr);
