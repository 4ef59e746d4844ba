/*
 * Words directory failures for standard error; fail_crl_dir then ends the run, while report_unlink
 * lets it go on.
 */
#include "ops/dir_failure.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "runtime/diag.h"
#include "runtime/fatal.h"
#include "runtime/state.h"

void report_crl_dir(const crl_dir_failure &failure)
{
    const std::string what =
        failure.writing ? crl_dir_path() : _("Unable to open CRL database.");
    // Set only once the text is built: translating and allocating may change errno, which perror
    // reads.
    errno = failure.error;
    std::perror(what.c_str());
}

void fail_crl_dir(const crl_dir_failure &failure)
{
    report_crl_dir(failure);
    finish(1);
}

void report_unlink(const char *slot, int err)
{
    std::fprintf(stderr, "revstore: unlink %s: %s\n", slot, std::strerror(err));
    errors = 1;
}
