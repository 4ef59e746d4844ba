// What the JSON lines share: RapidJSON's writer streaming into the
// printer's sink, and the values that several objects hold alike.
#pragma once

#include <rapidjson/writer.h>

#include "platform/xtk.h"
#include "report/iprintf.h"
#include "report/printer.h"

// A rapidjson output stream into the printer's sink: the same bytes that
// the report's lines go to, in call order.  Ends its line with the object.
class sink_stream {
public:
    using Ch = char;
    explicit sink_stream(printer &to) : to_(to), out_(to.out()) {}
    void Put(char c) { out_.put(c); }
    // RapidJSON's at the end of each value; the sink writes when it fills.
    void Flush() {}
    void end_line()
    {
        out_.put('\n');
        to_.settle();
    }

private:
    printer &to_;
    sink &out_;
};

using json_writer = rapidjson::Writer<sink_stream>;

namespace json_value {

void text_or_null(json_writer &w, const char *text);
// Times as the report prints them, "YYYY-MM-DDTHH:MM:SSZ"; null where unset.
void time_of(json_writer &w, const xtk_ber_time &time);
// The CRL's integer that get reads, in decimal digits, as text: JSON
// numbers lose digits past 2^53.  Null where the CRL has none.
void crl_integer(json_writer &w, int (*get)(xtk_x509_crl *, xtk_mprz *, int *),
                 xtk_x509_crl *crl);

} // namespace json_value
