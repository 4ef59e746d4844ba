// The answer of --status for one certificate as a line of JSON, for
// scripts.
#include "platform/xtk.hpp"
#include "report/json_writer.h"
#include "report/report.h"

namespace {

// The key is written in both cases, so a script finds the same fields in every answer and can tell
// an absent value, null, from an empty string.
void text_or_null(json_writer &w, const char *key, const char *text)
{
    w.Key(key);
    text ? w.String(text) : w.Null();
}

void time_or_null(json_writer &w, const char *key, const xtk_ber_time *time)
{
    char text[XTK_TIME_TEXT_SIZE];
    // The test for a null time comes first, so nothing is formatted without one; a time that
    // cannot be formatted is written as null too, and text is used only after it was filled.
    text_or_null(w, key, time && xtk_ber_time_format(time, text) ? text : nullptr);
}

} // namespace

void print_status_json(const status_answer &a)
{
    sink_stream out(ipf_printer);
    json_writer w(out);
    w.StartObject();
    text_or_null(w, "subject", a.subject);
    text_or_null(w, "issuer", a.issuer);
    text_or_null(w, "serial", a.serial);
    text_or_null(w, "status", a.status);
    text_or_null(w, "reason", a.reason);
    time_or_null(w, "revocation_date", a.revocation_date);
    time_or_null(w, "invalidity_date", a.invalidity_date);
    text_or_null(w, "why", a.why);
    text_or_null(w, "why_code", a.why_code);
    text_or_null(w, "crl_slot", a.crl_slot);
    text_or_null(w, "decided_by", a.decided_by);
    w.EndObject();
    out.end_line();
}
