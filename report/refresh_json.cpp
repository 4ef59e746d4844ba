// The outcome of one URL of --refresh as a line of JSON, for scripts.
#include <rapidjson/filewritestream.h>
#include <rapidjson/writer.h>

#include <cstdio>

#include "report/report.h"

void print_refresh_json(const refresh_outcome &o)
{
    char buffer[4096];
    rapidjson::FileWriteStream out(stdout, buffer, sizeof buffer);
    rapidjson::Writer<rapidjson::FileWriteStream> w(out);
    w.StartObject();
    w.Key("url");
    w.String(o.url);
    w.Key("result");
    w.String(o.result);
    w.Key("slot");
    o.slot >= 0 ? w.Int(o.slot) : w.Null();
    w.Key("reason");
    o.reason ? w.String(o.reason) : w.Null();
    w.Key("http_status");
    w.Int64(o.http_status);
    w.Key("seconds");
    w.Double(o.seconds);
    w.EndObject();
    out.Flush();
    std::fputc('\n', stdout);
}
