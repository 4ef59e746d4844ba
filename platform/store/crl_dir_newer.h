// Storing a CRL only where it is newer than what the store holds.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/certlib.h"
#include "platform/store/crl_dir.h"

// Under the CRL directory's lock, compares the CRL with the CRLs of its
// scope as they are on disk now (certlib_place_crl): when it is newer than
// each of them that the issuer's certificates do not refute, it is stored
// under the lowest free slot and the CRLs that it supersedes are removed,
// before the lock is given back.  The operation reports what failed: each
// removal that failed, the others done; and a failure, which leaves
// nothing stored unless it was the sync of the directory at the end.
struct stored_if_newer {
    int slot = -1;       // where it was stored; -1 when a stored CRL is as
                         // new or newer, or it could not be stored
    bool older = false;  // a stored CRL of its scope is newer
    // The slots of superseded CRLs that could not be removed, each with
    // the system error.
    std::vector<std::pair<std::string, int>> not_removed;
    std::optional<crl_dir_failure> failure;
    // Of crl_dir_session::stage_if_newer: written, its slot and removals
    // still to come from commit().
    bool staged = false;
};
stored_if_newer store_if_newer(const crl_entry &crl);

// store_if_newer for many CRLs, one after the other, as a refresh stores
// what it fetches: the lock is taken at the first and held until the
// session ends, and the directory is looked at once, then kept current by
// the session's own stores and removals, since every run that changes the
// directory holds the lock.  So each CRL costs what its own scope holds,
// not a look at the whole directory.  A failure to take the lock is
// reported by every call.
class crl_dir_session {
public:
    crl_dir_session();
    ~crl_dir_session();
    crl_dir_session(const crl_dir_session &) = delete;
    crl_dir_session &operator=(const crl_dir_session &) = delete;
    stored_if_newer store_if_newer(const crl_entry &crl);

    // store_if_newer in batches, as a refresh stores what it fetches: a
    // CRL to store is compared as store_if_newer compares it, with the
    // CRLs staged before it as if stored, and written to a scratch file,
    // which neither a reader nor a crash takes for a CRL; its result says
    // staged.  commit() then makes every staged CRL durable at once, links
    // each into its slot, syncs the directory and removes what they
    // supersede.  So a CRL's slot is known, and may be reported, only once
    // it is durable.  The bytes of a staged CRL are the caller's to keep
    // until the commit.
    stored_if_newer stage_if_newer(const crl_entry &crl);
    // The results of the CRLs staged since the last commit, in their
    // order; where the batch could not be stored, none of it is, and
    // failure says why.
    std::vector<stored_if_newer> commit(std::optional<crl_dir_failure> &failure);
    // How many CRLs wait for the commit, and their bytes.
    size_t staged() const;
    size_t staged_bytes() const;

private:
    struct view;
    std::unique_ptr<view> view_;
};
