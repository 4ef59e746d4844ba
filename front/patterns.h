// The pattern arguments of the command line, as a certspec for the store.
#pragma once

#include "platform/certlib.h"

// A new certspec of the count arguments, or null when count is 0.  An
// argument that begins with "!" is an exclude pattern of the rest.
certspec *gather_certspec(char **arguments, int count);
// Appends text to the array of *count entries.
void append(char ***array, int *count, char *text);
// Rewrites bare slot numbers, addresses and e-mail addresses in place into
// the store's "SLOT=", "IP=" and "EMAIL=" patterns.
void prepare_pattern(char **array, int count);
// Before the certificate phase: slot patterns name CRL files, not
// certificates, so they leave the include list.
void search_certs(certspec *spec);
