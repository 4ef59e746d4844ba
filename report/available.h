// The "Available" line that CRLs and their entries share.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/xtk.h"
#include "report/iprintf.h"
#include "report/report.h"

// Every extension number of the set, in order, with its critical mark, as
// one text in list; its length.  Every label, each with a separator and a
// critical mark, fits.
inline size_t available_text(const xtk_ext_numbers &numbers, char (&list)[1024])
{
    size_t length = 0;
    const auto add = [&](const char *text) {
        const size_t size = std::strlen(text);
        if (size < sizeof list - length) {
            std::memcpy(list + length, text, size);
            length += size;
        }
    };
    constexpr uint32_t known = (2u << XTK_EXT_UNKNOWN) - 1;
    for (uint32_t left = numbers.present & known; left != 0; left &= left - 1) {
        const int number = std::countr_zero(left);
        if (length != 0)
            add(", ");
        add(get_ext(number));
        if ((numbers.critical >> number & 1u) != 0)
            add("(critical)");
    }
    if (length == 0)
        add("(not available)");
    list[length] = '\0';
    return length;
}

// The list goes to the printer in one call: it holds no markup, so the
// lines are those that a call per item would give.
inline void dump_available(const xtk_ext_numbers &numbers)
{
    char list[1024];
    available_text(numbers, list);
    iprintf("Available = #I%s#i\n", list);
}
