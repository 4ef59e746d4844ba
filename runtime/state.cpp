/*
 * Holds the run's state; a reset assigns in place, so references to its fields stay valid.
 */
#include "runtime/state.h"

run_state the_run;
int certlib_mode = 0;
uintptr_t p11f = 0;

void reset_run_state()
{
    the_run = run_state{};
    certlib_mode = 0;
    p11f = 0;
}

