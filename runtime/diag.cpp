/*
 * Writes translated messages to standard error, debug ones only under the debug flag.
 */
#include "runtime/diag.h"

#include <cstdio>

#include "runtime/state.h"

void say(const char *text) { std::fprintf(stderr, "%s\n", gettext(text)); }

void debug(const char *text)
{
    if (debug_enabled())
        say(text);
}
