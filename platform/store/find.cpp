// The walks over the store: every CRL, the selected CRLs, the selected
// certificates, and the selected CRLs of those handed in from outside.
// Callbacks' results do not stop a walk.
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

Selection compile(const certspec *spec, Store &s,
                  const std::shared_ptr<const Facts> &facts)
{
    Selection selection = compile_selection(spec, facts);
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
    certlib::Walk walk(s, [&s] { return certlib::store_facts(s); });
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
    certlib::Walk walk(s, [&s] { return certlib::store_facts(s); });
    certlib::Selection selection =
        certlib::compile(spec, s, certlib::store_facts(s));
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
    certlib::attach_crls(s);
    certlib::Walk walk(s, [&s] { return certlib::store_facts(s); });
    certlib::Selection selection =
        certlib::compile(spec, s, certlib::store_facts(s));
    for (auto &c : s.certs)
        if (certlib::selects(selection, c->entry))
            callback(&c->entry);
    return 0;
}

int certlib_find_crl_spec_among(crl_entry *crls, size_t count,
                                const certspec *spec, certlib_crl_cb callback)
{
    certlib::Store &s = store();
    if (!s.open)
        return -1;
    std::vector<const crl_entry *> others;
    for (size_t i = 0; i < count; i++)
        others.push_back(&crls[i]);
    // Without patterns the stored CRLs are needed only when a callback
    // asks how they judge these.
    std::shared_ptr<const certlib::Facts> facts;
    auto judged = [&] {
        if (!facts)
            facts = certlib::facts_with(s, others);
        return facts;
    };
    certlib::Walk walk(s, judged);
    certlib::Selection selection;
    if (spec)
        selection = certlib::compile(spec, s, judged());
    for (size_t i = 0; i < count; i++)
        if (certlib::selects(selection, crls[i]))
            callback(&crls[i]);
    return 0;
}
