// Storing a CRL only where it is newer than what the store holds.
#pragma once

#include "platform/certlib.h"

// Under the CRL directory's lock, compares the CRL with the CRLs of its
// scope as they are on disk now (certlib_place_crl): when it is newer than
// each of them that the issuer's certificates do not refute, it is stored
// under the lowest free slot and the CRLs that it supersedes are removed,
// before the lock is given back.  A failed removal is reported as -r
// reports it and sets errors; other failures end the run with status 1.
struct stored_if_newer {
    int slot = -1;       // where it was stored; -1 when a stored CRL is as
                         // new or newer
    bool older = false;  // a stored CRL of its scope is newer
};
stored_if_newer store_if_newer(const crl_entry &crl);
