#include "runtime/fatal.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/diag.h"

void usage()
{
    std::fprintf(stderr,
                 "%s\n\t%s\n\t%s\n\n\t%s\n\t%s\n\n\t%s\n\t%s\n\n\t%s\n\t%s\n\n"
                 "\t%s\n\t%s\n\n",
                 _("Usage:"), _("revstore [-v] -l [pattern]"), _(" List CRLs"),
                 _("revstore -a"), _(" Add CRL to database via stdin"),
                 _("revstore -e [-f output_format] pattern"),
                 _(" Extract CRL from database via stdout."),
                 _("revstore -r pattern"), _(" Remove CRL from database."),
                 _("revstore -h"), _(" This help page"));
    std::exit(1);
}

void no_memory()
{
    std::fputs(_("revstore:  Out of memory.\n"), stderr);
    std::exit(1);
}

void finish(int status)
{
    // A failure was reported where it happened (an extraction to a full
    // standard output among them): one message for it is enough.  Status
    // 2 is no failure but an answer (--status: revoked), which a cut
    // output must not give.
    if (status != 0 && status != 2)
        std::exit(status);
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        int err = errno;
        std::fprintf(stderr, "%s: %s\n", _("revstore: error writing output"),
                     std::strerror(err ? err : EIO));
        std::exit(1);
    }
    std::exit(status);
}
