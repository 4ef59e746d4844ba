// What a run is told when the CRL directory fails it.
#pragma once

#include "platform/store/crl_dir.h"

// Reports the failure through perror, as "Unable to open CRL database." or
// the directory's path with the system error.
void report_crl_dir(const crl_dir_failure &failure);
// The same, and the run ends with status 1.
[[noreturn]] void fail_crl_dir(const crl_dir_failure &failure);

// "revstore: unlink SLOT: ERROR" on standard error, outside the catalogue,
// and the run's errors set: a CRL file that was to go could not be deleted.
void report_unlink(const char *slot, int err);
