#include "ops/list.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ops/input.h"
#include "ops/select.h"
#include "ops/shown.h"
#include "platform/xtk.hpp"
#include "report/iprintf.h"
#include "report/report.h"
#include "runtime/fatal.h"
#include "runtime/state.h"

namespace {

// One line of JSON with what the store holds of the CRL.
void print_json(crl_entry &entry, const certlib_selection &from)
{
    const certlib_standing standing = from.standing(entry);
    print_crl_json(&entry, &standing, verbose != 0);
}

// The listing line of a CRL, through the printer's sink as the report
// below it, so that whoever captures the report captures the listing too.
int print_line(const char *slot, const char *name)
{
    matches = 1;
    std::string line = slot;
    if (line.size() < 2)
        line.resize(2, ' ');
    line.append(") CRL: ").append(name).append("\n");
    iprint_raw(line);
    return 0;
}

} // namespace

int print_crls(certspec *spec)
{
    if (json_output)
        return for_selected_crls(spec, print_json) || !spec ? 0 : 1;
    if (!spec) {
        // The lines alone need no CRL decoded.
        if (verbose)
            certlib_iterate_crls(print_crl);
        else
            certlib_iterate_crl_names(print_line);
        return 0;
    }
    select_crls(spec, print_crl, print_crl_from_cert);
    return matches ? 0 : 1;
}

int print_input_crls(const char *infile, certspec *spec)
{
    crl_input in = read_crl_input(infile);
    // The file's name stands where a slot would; it comes from outside.
    const std::string name = shown(infile);
    std::vector<std::string> names(in.crls.size());
    std::vector<crl_entry> entries(in.crls.size());
    for (size_t i = 0; i < in.crls.size(); i++) {
        const input_crl &c = in.crls[i];
        names[i] = name;
        if (in.bundle)
            names[i] += ":" + std::to_string(c.block);
        const char *issuer = nullptr;
        if (!xtk_x509_crl_get_issuer_name(c.crl.get(), &issuer) || !issuer)
            issuer = "";
        entries[i] = crl_entry{c.bytes, c.count, names[i].c_str(), c.crl.get(),
                               issuer};
    }
    const certlib_selection selected =
        certlib_select_among(entries.data(), entries.size(), spec);
    for (crl_entry *entry : selected.crls) {
        if (json_output)
            print_json(*entry, selected);
        else
            print_crl(entry);
    }
    return !spec || !selected.crls.empty() ? 0 : 1;
}

int print_crl(crl_entry *entry)
{
    print_line(entry->slot, entry->name);
    if (verbose) {
        dump_crl(entry->crl);
        iprint_raw("\n");
    }
    return 0;
}

int print_crl_from_cert(cert_entry *entry)
{
    return act_on_attached(entry, print_crl);
}
