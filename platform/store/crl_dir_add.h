// New files of the CRL directory, each under the lowest free slot.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/store/crl_dir.h"

// What storing came to: the slot numbers taken, in order; or, where a CRL
// could not be stored, none, and why.
struct slots_taken {
    std::vector<int> slots;
    std::optional<crl_dir_failure> failure;
};

// Stores each CRL as a new file of the CRL directory, mode 0600, under the
// lowest slot number that no file holds, in order, all or none.  A slot
// name appears only once its file is complete and synced, and no two
// writers ever take the same slot.  When one cannot be stored, those
// already stored are removed again and no new file is left behind.  All of
// them take their slots during one hold of the directory lock, with the
// directory synced before it returns; scratch files that dead adds left
// behind are removed on the way.
slots_taken store_in_free_slots(const std::vector<std::span<const unsigned char>> &crls);

// Stores one CRL as store_in_free_slots does, for a run that holds the
// directory's lock through dir and keeps holding it.  A run that knows the
// slots below from to be taken says so, and one that stores again under the
// same hold of the lock need not look for dead adds' scratch files again.
slots_taken store_in_free_slot_locked(CrlDir &dir, std::span<const unsigned char> crl,
                                      int from = 0, bool sweep = true);

// A CRL of a batch on its way into a slot: written whole to its scratch
// file, which is closed, and not yet synced or linked.
struct staged_crl {
    std::span<const unsigned char> bytes;  // kept by the caller until linked
    std::string scratch;                   // the scratch file's path
    int slot = -1;  // the slot it is to take; once linked, the one it took
    struct stat written {};  // the file, as written
};

// Writes the CRL to a new scratch file of the directory and closes it, for
// a run that holds the directory's lock and keeps holding it; sweep as for
// store_in_free_slot_locked.  Where it fails no file of it stays.
std::optional<crl_dir_failure> write_staged(staged_crl &crl, unsigned &next_scratch,
                                            bool sweep);

// Makes the staged CRLs durable at once, with one sync of the file system
// that holds the directory (cheaper here than a sync of each file), then
// links each under its slot, or where a file took that slot meanwhile
// under the next free one, and syncs the directory once.  So a slot name
// still appears only once its file is complete and synced.  When one
// cannot be linked, none of them stays and no scratch file is left.
std::optional<crl_dir_failure> link_staged(const CrlDir &dir, std::vector<staged_crl> &crls);
