/*
 * Binds the shared scratch-file helpers to the CRL directory, with one prefix for both, so that
 * clean-up finds what creation left.
 */
#include "platform/store/crl_dir_scratch.h"

#include <string>

#include "platform/certlib.h"

namespace {

const char prefix[] = ".add.";

} // namespace

bool create_scratch(ScratchFile &file, unsigned &next)
{
    return certlib::create_scratch_in(certlib_crls_dir(), prefix, 0644, file, next);
}

void remove_stale_scratch()
{
    certlib::remove_stale_scratch_in(certlib_crls_dir(), prefix);
}
