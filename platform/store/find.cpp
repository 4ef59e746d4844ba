// The walks over the store: every CRL, the selected CRLs, the selected
// certificates.  Callbacks' results do not stop a walk.
#include <libintl.h>

#include "platform/certlib.h"
#include "platform/store/patterns.h"
#include "platform/store/state.h"
#include "platform/store/warn.h"

namespace certlib {

namespace {

// Once per run: the certificate phase compiles the same texts again.
void report_unknown(Store &s, const std::vector<Pattern> &patterns)
{
    for (const Pattern &p : patterns)
        if (p.unknown && s.reported_unknown.insert(p.text).second)
            warn(gettext("certlib: unknown pattern: %s"), p.text.c_str());
}

Selection compile(const certspec *spec, Store &s)
{
    std::vector<const crl_entry *> crls;
    crls.reserve(s.crls.size());
    for (const auto &c : s.crls)
        crls.push_back(&c->entry);
    Selection selection = compile_selection(
        spec, std::make_shared<const Facts>(s.now, std::move(crls)));
    report_unknown(s, selection.includes);
    report_unknown(s, selection.excludes);
    return selection;
}

} // namespace

} // namespace certlib

using certlib::store;

int certlib_iterate_crls(certlib_crl_cb callback)
{
    certlib::Store &s = store();
    if (!s.open)
        return -1;
    certlib::load_crls(s);
    for (auto &c : s.crls)
        callback(&c->entry);
    return 0;
}

int certlib_find_crl_spec(const certspec *spec, certlib_crl_cb callback)
{
    certlib::Store &s = store();
    if (!s.open)
        return -1;
    certlib::load_crls(s);
    certlib::Selection selection = certlib::compile(spec, s);
    for (auto &c : s.crls)
        if (certlib::selects(selection, c->entry))
            callback(&c->entry);
    return 0;
}

int certlib_find_cert_spec(const certspec *spec, certlib_cert_cb callback)
{
    certlib::Store &s = store();
    if (!s.open)
        return -1;
    certlib::load_certs(s);
    certlib::Selection selection = certlib::compile(spec, s);
    for (auto &c : s.certs)
        if (certlib::selects(selection, c->entry))
            callback(&c->entry);
    return 0;
}
