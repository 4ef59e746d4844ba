// Start-up shared by the fuzz targets that use the toolkit.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <string>

#include "platform/xtk.hpp"
#include "report/iprintf.h"
#include "report/printer.h"

// Starts the toolkit as main does, or aborts; with quiet the printer's
// output is dropped.
inline void start_toolkit(bool quiet)
{
    static xtk_config config;
    if (quiet)
        ipf_printer.out().redirect({[](void *, const char *, size_t) {}, nullptr});
    if (xtk_x509_library_set_default_config(&config) != 0 ||
        !xtk_x509_library_initialize(&config))
        std::abort();
}

// What print prints, the printer's held text included (print ends it with
// a line end as it needs); the printer starts afresh.
template <typename Print> std::string printed(Print &&print)
{
    std::string out;
    const sink::destination before = ipf_printer.out().redirect(sink::appending_to(out));
    print();
    ipf_printer.out().redirect(before);
    iprintf_reset();
    return out;
}
