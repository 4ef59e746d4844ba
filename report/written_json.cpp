// What -e -o and --export-hashed changed, as lines of JSON for scripts
// that reload a server only when its files changed.
#include <string>
#include <vector>

#include "report/json_writer.h"
#include "report/printer.h"
#include "report/report.h"

namespace {

void names(json_writer &w, const char *key, const std::vector<std::string> &list)
{
    w.Key(key);
    w.StartArray();
    for (const std::string &name : list)
        w.String(name.c_str());
    w.EndArray();
}

} // namespace

void print_output_json(const char *file, bool changed)
{
    sink_stream out(ipf_printer);
    json_writer w(out);
    w.StartObject();
    w.Key("file");
    w.String(file);
    w.Key("changed");
    w.Bool(changed);
    w.EndObject();
    out.end_line();
}

void print_export_json(const export_outcome &o)
{
    sink_stream out(ipf_printer);
    json_writer w(out);
    w.StartObject();
    w.Key("directory");
    w.String(o.directory);
    w.Key("changed");
    w.Bool(!o.written.empty() || !o.removed.empty());
    names(w, "written", o.written);
    names(w, "unchanged", o.unchanged);
    names(w, "removed", o.removed);
    w.EndObject();
    out.end_line();
}
