// The hidden files of the CRL directory that a new CRL is written to before
// it takes a slot, and the clean-up of those that killed adds left behind.
#pragma once

#include <string>

#include "platform/values/fd.h"

// A scratch file ".add.PID.N" (never a slot name), open for writing and
// locked with flock() while it is open: the lock tells other adds that its
// writer still runs.
struct ScratchFile {
    std::string path;
    unique_fd file;
};

// Creates a new scratch file, mode 0600, trying the numbers N from next on
// and leaving next after the one taken.  Call it with the directory lock
// held, so that no other add takes the file for stale before it is locked.
// False, with errno set, when it cannot be made.
bool create_scratch(ScratchFile &file, unsigned &next);

// Removes every scratch file that no writer holds locked: its add died.
// Call it with the directory lock held, for the same reason.
void remove_stale_scratch();
