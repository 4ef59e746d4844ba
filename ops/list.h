// Listing the stored CRLs (-l), with their reports under -v.
#pragma once

#include "platform/certlib.h"

// Every CRL when spec is null, else the selected ones.  Returns the exit
// status: 1 when a spec selected nothing.
int print_crls(certspec *spec);
// The CRLs of a file (-l -i), read as adding reads its input and selected
// with the store as context; nothing is stored.  Each is named by the file,
// with ":" and its block number in a bundle.  Returns the exit status as
// print_crls does.
int print_input_crls(const char *infile, certspec *spec);
int print_crl(crl_entry *entry);
int print_crl_from_cert(cert_entry *entry);
