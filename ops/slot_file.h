// New files of the CRL directory, each under the lowest free slot.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

class CrlDir;

// Stores the bytes as a new file of the CRL directory, mode 0600, under the
// lowest slot number that no file holds, and returns that number.  The slot
// name appears only once the file is complete and synced, and no two
// writers ever take the same slot.  Every failure ends the run with status
// 1 after a perror report and leaves no new file behind.
int store_in_free_slot(const unsigned char *bytes, size_t count);

// Stores each CRL as store_in_free_slot does, in order, all or none: when
// one cannot be stored, those already stored are removed again before the
// run ends.  All of them take their slots during one hold of the directory
// lock, with the directory synced before it returns; scratch files that
// dead adds left behind are removed on the way.  Returns the slot numbers
// taken.
std::vector<int> store_in_free_slots(
    const std::vector<std::span<const unsigned char>> &crls);

// Stores one CRL as store_in_free_slot does, for a run that holds the
// directory's lock through dir and keeps holding it.
int store_in_free_slot_locked(CrlDir &dir, std::span<const unsigned char> crl);
