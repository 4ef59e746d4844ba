// Hidden scratch files in the store's directories: a file is written under
// a name of its own and only then renamed or linked into place, and the
// scratch files that killed runs left behind are removed by later ones.
#pragma once

#include <sys/types.h>

#include <string>

#include "platform/values/fd.h"

// A scratch file PREFIX PID.N in its directory (PREFIX hidden, never a
// name that a reader of the store takes), open for writing and locked with
// flock() while it is open: the lock tells others that its writer still
// runs.
struct ScratchFile {
    std::string path;
    unique_fd file;
};

namespace certlib {

// Creates a new scratch file in dir (ending in "/"), of mode under the
// umask, trying the numbers N from next on and leaving next after the one
// taken.  False, with errno set, when it cannot be made.  Between its
// making and its lock another run could take it for stale: where that
// matters, the writers hold a lock of their own around both.
bool create_scratch_in(const std::string &dir, const char *prefix, mode_t mode,
                       ScratchFile &file, unsigned &next);

// Removes every scratch file of the prefix in dir that no writer holds
// locked: its writer died.
void remove_stale_scratch_in(const std::string &dir, const char *prefix);

} // namespace certlib
