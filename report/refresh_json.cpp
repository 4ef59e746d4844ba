// The outcome of one URL of --refresh as a line of JSON, for scripts.
#include <string>

#include "report/json_writer.h"
#include "report/printer.h"
#include "report/report.h"

void print_refresh_json(const refresh_outcome &o)
{
    sink_stream out(ipf_printer);
    json_writer w(out);
    using namespace json_value;
    w.StartObject();
    w.Key("url");
    w.String(o.url);
    w.Key("result");
    w.String(o.result);
    w.Key("slot");
    o.slot >= 0 ? w.String(std::to_string(o.slot).c_str()) : w.Null();
    w.Key("reason");
    text_or_null(w, o.reason);
    w.Key("reason_code");
    text_or_null(w, o.reason_code);
    w.Key("http_status");
    o.http_status != 0 ? w.Int64(o.http_status) : w.Null();
    w.Key("seconds");
    w.Double(o.seconds);

    const char *issuer = nullptr;
    xtk_ber_time this_update{}, next_update{};
    if (o.crl) {
        if (!xtk_x509_crl_get_issuer_name(o.crl, &issuer))
            issuer = nullptr;
        xtk_x509_crl_get_update_times(o.crl, &this_update, &next_update);
    }
    w.Key("issuer");
    text_or_null(w, issuer);
    w.Key("crl_number");
    if (o.crl)
        crl_integer(w, xtk_x509_crl_get_crl_number, o.crl);
    else
        w.Null();
    w.Key("this_update");
    time_of(w, this_update);
    w.Key("next_update");
    time_of(w, next_update);
    w.EndObject();
    out.end_line();
}
