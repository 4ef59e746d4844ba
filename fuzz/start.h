// Start-up shared by the fuzz targets that use the toolkit.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "platform/xtk.h"

// Starts the toolkit as main does, or aborts; with quiet the report's
// output goes to /dev/null.
inline void start_toolkit(bool quiet)
{
    static xtk_config config;
    if ((quiet && !std::freopen("/dev/null", "w", stdout)) ||
        xtk_x509_library_set_default_config(&config) != 0 ||
        !xtk_x509_library_initialize(&config))
        std::abort();
}
