// Start-up shared by the fuzz targets that use the toolkit.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/xtk.hpp"
#include "report/iprintf.h"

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

// What print writes to standard output, the printer's held text included
// (print ends it with a line end as it needs); the printer starts afresh.
template <typename Print> std::string printed(Print &&print)
{
    char *text = nullptr;
    size_t size = 0;
    FILE *memory = open_memstream(&text, &size);
    if (!memory)
        std::abort();
    FILE *saved = stdout;
    stdout = memory;
    print();
    stdout = saved;
    std::fclose(memory);
    std::string out(text, size);
    std::free(text);
    iprintf_reset();
    return out;
}
