// Listing the stored CRLs (-l), with their reports under -v.
#pragma once

#include "platform/certlib.h"

// Every CRL when spec is null, else the selected ones.  Returns the exit
// status: 1 when a spec selected nothing.
int print_crls(certspec *spec);
int print_crl(crl_entry *entry);
int print_crl_from_cert(cert_entry *entry);
