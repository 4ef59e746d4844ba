// The hidden files of the CRL directory that a new CRL is written to before
// it takes a slot, and the clean-up of those that killed adds left behind.
#pragma once

#include "platform/store/scratch.h"

// A scratch file ".add.PID.N" (never a slot name), mode 0644 under the
// umask, so that the slot it becomes is readable by all (a CRL is public
// and monitoring runs unprivileged), as
// create_scratch_in makes it, trying the numbers N from next on.  Call it
// with the directory lock held, so that no other add takes the file for
// stale before it is locked.  False, with errno set, when it cannot be
// made.
bool create_scratch(ScratchFile &file, unsigned &next);

// Removes every scratch file that no writer holds locked: its add died.
// Call it with the directory lock held, for the same reason.
void remove_stale_scratch();
