// The report's form of an integer in base 16, the one form of a serial
// that the text report, the JSON report and --status print.
#pragma once

#include <string_view>

#include "platform/xtk.hpp"

class hex_text {
public:
    // Every serial that RFC 5280, 4.1.2.2 allows fits the room and takes
    // no allocation; a longer integer (a CRL may carry one) takes a text
    // of its own.  Ends the run through no_memory where that fails.
    explicit hex_text(const xtk_mprz *integer);
    hex_text(const hex_text &) = delete;
    hex_text &operator=(const hex_text &) = delete;

    std::string_view view() const { return view_; }

private:
    char room_[XTK_MPRZ_HEX_ROOM];
    xtk_text_ptr long_;
    std::string_view view_;
};
