// The "Available" line that CRLs and their entries share.
#pragma once

#include "platform/xtk.h"
#include "report/iprintf.h"
#include "report/report.h"

// Lists every extension number that the query finds on the object, with
// its critical mark.
template <typename Object>
void dump_available(Object *object, int (*available)(Object *, int, int *))
{
    iprintf("Available = #I");
    int listed = 0;
    for (int number = 0; number <= XTK_EXT_UNKNOWN; ++number) {
        int critical = 0;
        if (!available(object, number, &critical))
            continue;
        if (listed++)
            iprintf(", ");
        iprintf("%s", get_ext(number));
        if (critical)
            iprintf("(critical)");
    }
    if (!listed)
        iprintf("(not available)");
    iprintf("#i\n");
}
