/*
 * Ends the run through std::exit, which still destroys static objects, so buffered standard output
 * goes out.
 */
#include "runtime/fatal.h"

#include <cstdio>
#include <cstdlib>

#include "runtime/diag.h"

void usage()
{
    // Each line is a catalogue text of its own, while tabs and blank lines stay in the format; its
    // eleven %s take the texts in order.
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

void finish(int status) { std::exit(status); }
