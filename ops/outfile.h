// Where an output file of -e would land.
#pragma once

// True when writing name would write into the CRL directory: the path,
// followed through its symbolic links as opening it for writing follows
// them (a dangling one too), names a file or a new name in that directory,
// or a file that is also linked there.
bool in_crl_directory(const char *name);
