// Removing CRLs (-r) from the database.
#pragma once

#include "platform/certlib.h"

// Deletes the selected CRL files, holding the CRL directory's lock from
// when the store has been read to the end, and syncs the directory.  Only
// a file that the store read is deleted; a selected CRL that is gone
// already counts as deleted.  Returns the exit status: 1
// when nothing was selected or a deletion failed.
int remove_crls(certspec *spec);
int remove_crl(crl_entry *entry);
int remove_crl_from_cert(cert_entry *entry);
