// The selections of the store: the selected CRLs, the selected
// certificates, and the selected CRLs of those handed in from outside; and
// the walks over them.  Callbacks' results do not stop a walk.
#include <libintl.h>

#include "platform/certlib.h"
#include "platform/store/attach.h"
#include "platform/store/context.h"
#include "platform/store/key_table.h"
#include "platform/store/store_state.h"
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

// A null spec selects everything, and needs no facts.
Selection compile(const certspec *spec, Store &s, Judge &judge)
{
    if (!spec)
        return {};
    Selection selection = compile_selection(spec, judge.facts());
    report_unknown(s, selection.includes);
    report_unknown(s, selection.excludes);
    return selection;
}

} // namespace

} // namespace certlib

using certlib::store;

certlib_selection certlib_select(certlib_of of, const certspec *spec)
{
    certlib::Store &s = store();
    auto judge = std::make_shared<certlib::Judge>();
    judge->make = [&s] { return certlib::store_facts(s); };
    certlib_selection out(judge);
    if (!s.open)
        return out;
    if (of == certlib_of::crls) {
        certlib::load_crls(s);
        const certlib::Selection selection = certlib::compile(spec, s, *judge);
        for (auto &c : s.crls)
            if (certlib::selects(selection, c->entry))
                out.crls.push_back(&c->entry);
    } else {
        certlib::load_certs(s);
        certlib::attach_crls(s);
        const certlib::Selection selection = certlib::compile(spec, s, *judge);
        for (auto &c : s.certs)
            if (certlib::selects(selection, c->entry))
                out.certs.push_back(&c->entry);
    }
    return out;
}

certlib_selection certlib_select_among(crl_entry *crls, size_t count,
                                       const certspec *spec)
{
    certlib::Store &s = store();
    std::vector<const crl_entry *> others;
    for (size_t i = 0; i < count; i++)
        others.push_back(&crls[i]);
    auto judge = std::make_shared<certlib::Judge>();
    judge->make = [&s, others] { return certlib::facts_with(s, others); };
    certlib_selection out(judge);
    if (!s.open)
        return out;
    const certlib::Selection selection = certlib::compile(spec, s, *judge);
    for (size_t i = 0; i < count; i++)
        if (certlib::selects(selection, crls[i]))
            out.crls.push_back(&crls[i]);
    return out;
}

// The walks that the program's callbacks take: the selections, handed over
// one entry after the other.

int certlib_iterate_crls(certlib_crl_cb callback)
{
    return certlib_find_crl_spec(nullptr, callback);
}

int certlib_find_crl_spec(const certspec *spec, certlib_crl_cb callback)
{
    if (!store().open)
        return -1;
    for (crl_entry *e : certlib_select(certlib_of::crls, spec).crls)
        callback(e);
    return 0;
}

int certlib_find_cert_spec(const certspec *spec, certlib_cert_cb callback)
{
    if (!store().open)
        return -1;
    for (cert_entry *e : certlib_select(certlib_of::certs, spec).certs)
        callback(e);
    return 0;
}
