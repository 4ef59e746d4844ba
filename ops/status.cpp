/*
 * Turns certificates, decoded from an input or selected from the store, into printed answers and
 * an exit status. check_status hands them all to certlib_revocation_status in one call and works
 * from the graph that comes back, whose nodes refer to one another by index; that is why most
 * helpers here take the graph along with a node or a verdict. Answers go out as text or JSON
 * through print_answer, while the trace of a debug run goes to stderr before them. why_text words
 * a reason for both, so a passed-over CRL reads the same in the trace as in an answer.
 */
#include "ops/status.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ops/input.h"
#include "ops/shown.h"
#include "ops/unknown_reason.h"
#include "patterns/patterns.h"
#include "platform/x509/x509.hpp"
#include "report/iprintf.h"
#include "report/report.h"
#include "runtime/diag.h"
#include "runtime/fatal.h"
#include "runtime/state.h"

namespace {

// The attribute has the compiler check the arguments against the format; it needs this separate
// declaration because GCC takes no attribute in that place on a definition.
std::string formatted(const char *format, ...) __attribute__((format(printf, 1, 2)));

std::string formatted(const char *format, ...)
{
    va_list ap, again;
    va_start(ap, format);
    // The measuring pass uses up ap, so the writing pass needs a copy taken before it.
    va_copy(again, ap);
    const int length = std::vsnprintf(nullptr, 0, format, ap);
    va_end(ap);
    std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    // The size passed counts the terminator, which lands on the null that the string already keeps
    // past its end. A length of zero or an error leaves the text empty.
    if (length > 0)
        std::vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    return text;
}

std::string time_text(const xtk_ber_time &time)
{
    char text[XTK_TIME_TEXT_SIZE];
    xtk_ber_time_format(&time, text);
    return text;
}

std::string serial_text(const xtk_mprz *integer)
{
    return std::string(xtk_mprz_hex_text(integer).view());
}

// The name arrives through a callback, which copies it into text; if the callback is not called,
// the text stays empty.
std::string name_text(const xtk_x509_cert *cert, bool issuer)
{
    std::string text;
    (issuer ? xtk_x509_cert_pass_issuer : xtk_x509_cert_pass_subject)(
        cert, [](const char *name, void *arg) { *static_cast<std::string *>(arg) = name; },
        &text);
    return text;
}

// A node whose own answer stands gives itself back, which print_answer tests by address.
const certlib_status_node &decider_of(const certlib_status_graph &g, size_t at)
{
    return g.nodes[g.nodes[at].decided_by];
}

// For a certificate at hand without its node, such as a CRL's signer; nodes carry their serial as
// text already.
std::string serial_of(const xtk_x509_cert *cert)
{
    xtk_integer serial;
    xtk_x509_cert_get_serial_number(cert, serial.get());
    return serial_text(serial.get());
}

// The reasons as the report names them, or "all reasons".
std::string reasons_text(int reasons)
{
    // The mask makes bits outside certlib_all_reasons irrelevant: a full set gets the short text,
    // a partial one is listed by name with commas between.
    if ((reasons & certlib_all_reasons) == certlib_all_reasons)
        return _("all reasons");
    std::string text;
    for (const char *name : reason_names_of(reasons)) {
        if (!text.empty())
            text += ", ";
        text += name;
    }
    return text;
}

std::string why_text(const certlib_status_graph &g, const certlib_verdict &v);

// Writes one line in pieces: what became of the CRL, then for a usable one its reasons and signer,
// then the newline.
void trace_crl(const certlib_status_graph &g, const char *name, const char *serial,
               const certlib_consulted &c)
{
    if (c.unusable != certlib_why::none) {
        // A makeshift verdict carries the reason, the CRL and the OID, so that why_text can word
        // them as it does for an answer.
        certlib_verdict v;
        v.why = c.unusable;
        v.crl = c.crl;
        v.oid = c.oid;
        std::fprintf(stderr, _("%s (serial %s): passed over: %s"), name, serial,
                     why_text(g, v).c_str());
    } else if (!c.delta) {
        std::fprintf(stderr, _("%s (serial %s): CRL in slot %s, no delta CRL"), name, serial,
                     c.crl->slot);
    } else if (!c.delta_used) {
        std::fprintf(stderr, _("%s (serial %s): CRL in slot %s; delta CRL in slot %s passed over, as its issuer's certificates do not verify it"),
                     name, serial, c.crl->slot, c.delta->slot);
    } else {
        std::fprintf(stderr, _("%s (serial %s): CRL in slot %s and delta CRL in slot %s"), name,
                     serial, c.crl->slot, c.delta->slot);
    }
    // The signer is read only for a CRL that was used; the line of one passed over ends with its
    // reason.
    if (c.unusable == certlib_why::none)
        std::fprintf(stderr, _(", for %s, verified by %s (serial %s)"),
                     reasons_text(c.reasons).c_str(), name_text(c.signer, false).c_str(),
                     serial_of(c.signer).c_str());
    std::fputc('\n', stderr);
}

void trace(const certlib_status_graph &g, const certlib_status_node &n)
{
    // Both strings live to the end of the function, as name and serial point into them.
    const std::string subject = name_text(n.cert, false), number = n.serial;
    const char *name = subject.c_str(), *serial = number.c_str();
    // An anchor is not checked, so neither CRLs nor issuers are traced for it.
    if (n.anchor) {
        std::fprintf(stderr, _("%s (serial %s): a self-signed certificate of the store, a trust anchor: not checked"),
                     name, serial);
        std::fputc('\n', stderr);
        return;
    }
    if (n.consulted.empty()) {
        std::fprintf(stderr, _("%s (serial %s): no current CRL covers it"), name, serial);
        std::fputc('\n', stderr);
    }
    for (const certlib_consulted &c : n.consulted)
        trace_crl(g, name, serial, c);
    if (n.issuers.empty()) {
        // Without issuers in the graph, equal subject and issuer forms tell a certificate that
        // names itself as issuer from one whose issuer the store lacks.
        std::fprintf(stderr,
                     xtk_x509_cert_subject_form(n.cert) == xtk_x509_cert_issuer_form(n.cert)
                         ? _("%s (serial %s): its own issuer, where its chain ends")
                         : _("%s (serial %s): no certificate of its issuer in the store, where its chain ends"),
                     name, serial);
        std::fputc('\n', stderr);
    }
    for (size_t issuer : n.issuers) {
        std::fprintf(stderr, _("%s (serial %s): issued by %s (serial %s)"), name, serial,
                     name_text(g.nodes[issuer].cert, false).c_str(),
                     g.nodes[issuer].serial.c_str());
        std::fputc('\n', stderr);
    }
}

// These words go into the JSON untranslated, unlike the texts of the plain output. The switch has
// no default, so a compiler can warn about an answer added later; until it has a case it reads as
// unknown.
const char *status_name(certlib_answer a)
{
    switch (a) {
    case certlib_answer::good: return "good";
    case certlib_answer::revoked: return "revoked";
    case certlib_answer::unknown: break;
    }
    return "unknown";
}

std::string why_text(const certlib_status_graph &g, const certlib_verdict &v)
{
    // The reason none has no row: unknown_reason_of indexes at the number minus one, so no_crl,
    // number 1, is row 0, and none would fall outside the table.
    if (v.why == certlib_why::none)
        return {};
    const unknown_reason &row = unknown_reason_of(v.why);
    xtk_ber_time this_update{}, next_update{};
    if (v.crl)
        xtk_x509_crl_get_update_times(v.crl->crl, &this_update, &next_update);
    std::string filled;
    // The row says which detail follows the slot. For expired it is the next update, so a CRL in
    // slot 3 gives "its CRL (slot 3) expired at" and that time.
    switch (row.fill) {
    case reason_fill::none: break;
    case reason_fill::this_update: filled = time_text(this_update); break;
    case reason_fill::next_update: filled = time_text(next_update); break;
    case reason_fill::oid: filled = v.oid; break;
    case reason_fill::signer:
        // The signer is an index into the nodes; one out of range leaves the fill empty.
        if (v.signer < g.nodes.size())
            filled = formatted(_("%s (serial %s)"), name_text(g.nodes[v.signer].cert, false).c_str(),
                               g.nodes[v.signer].serial.c_str());
        break;
    case reason_fill::reasons: filled = reasons_text(v.missing); break;
    }
    // A text that names less than the slot and the fill leaves the rest.
    return formatted(_(row.text), v.crl ? v.crl->slot : "", filled.c_str());
}

// The reason as the report names it; without a reason code the entry's
// reason is unspecified (RFC 5280, 5.3.1).
const char *reason_text(const certlib_listing &entry)
{
    // A code that reason_name has no name for is shown like a missing one.
    const char *name = entry.reason ? reason_name(*entry.reason) : nullptr;
    return name ? name : "Unspecified";
}

void print_answer(const certlib_status_graph &g, size_t at)
{
    const certlib_status_node &n = g.nodes[at];
    const certlib_status_node &decider = decider_of(g, at);
    const certlib_verdict &v = n.result;
    const std::string subject = name_text(n.cert, false), serial = n.serial;
    const std::string why = v.kind == certlib_answer::unknown ? why_text(g, v) : std::string();
    const bool revoked = v.kind == certlib_answer::revoked;
    const bool invalid_since = revoked && xtk_ber_time_available(&v.entry.invalidity);
    // Set for every revoked or unknown answer, even where the certificate decides its own, so JSON
    // names the decider then too; the plain text names it only when it is another certificate.
    const std::string decided =
        v.kind == certlib_answer::good ? std::string() : name_text(decider.cert, false);
    if (json_output) {
        const std::string issuer = name_text(n.cert, true);
        // A null stands for a field that does not apply. A revoked entry without a reason code
        // passes null here, where the plain text says "Unspecified".
        print_status_json({subject.c_str(), issuer.c_str(), serial.c_str(), status_name(v.kind),
                           revoked && v.entry.reason ? reason_name(*v.entry.reason) : nullptr,
                           revoked ? &v.entry.date : nullptr,
                           invalid_since ? &v.entry.invalidity : nullptr,
                           why.empty() ? nullptr : why.c_str(),
                           why.empty() ? nullptr : unknown_reason_of(v.why).code,
                           v.crl ? v.crl->slot : nullptr,
                           v.kind == certlib_answer::good ? nullptr : decided.c_str()});
        return;
    }
    // A chain's answer names the certificate whose own answer it is.
    const std::string by = &decider == &n ? std::string()
                                          : formatted(_("issuer %s (serial %s)"),
                                                      decided.c_str(),
                                                      decider.serial.c_str());
    std::string text;
    switch (v.kind) {
    case certlib_answer::good:
        text = _("good");
        break;
    case certlib_answer::revoked:
        text = formatted(_("revoked %s %s"), time_text(v.entry.date).c_str(),
                         reason_text(v.entry));
        if (invalid_since)
            text += formatted(_(", invalid since %s"), time_text(v.entry.invalidity).c_str());
        // The decider follows the details of a revocation but comes before the reason of an
        // unknown, as in "unknown: issuer X (serial 0A): no stored CRL covers it".
        if (!by.empty())
            text += ": " + by;
        break;
    case certlib_answer::unknown:
        text = formatted(_("unknown: %s"), (by.empty() ? why : by + ": " + why).c_str());
        break;
    }
    iprintf_raw(_("%s (serial %s): %s"), subject.c_str(), serial.c_str(), text.c_str());
    iprint_raw("\n");
}

// Input that holds no certificate that can be read.
void print_unreadable(const char *infile)
{
    const unknown_reason &reason = no_certificate_reason;
    const char *why = _(reason.text);
    if (json_output) {
        print_status_json({nullptr, nullptr, nullptr, "unknown", nullptr, nullptr, nullptr,
                           why, reason.code, nullptr, nullptr});
        return;
    }
    iprintf_raw("%s: %s\n", shown(infile).c_str(), formatted(_("unknown: %s"), why).c_str());
}

// Takes over each decoded certificate; arg must be the vector that check_status keeps alive.
void keep_cert(xtk_cert_ptr cert, void *arg)
{
    static_cast<std::vector<xtk_cert_ptr> *>(arg)->push_back(std::move(cert));
}

} // namespace

int check_status(const char *infile, certspec *spec)
{
    // Held until the answers are printed.
    std::vector<xtk_cert_ptr> read;
    buffer_ptr input;
    // Borrowed pointers: read owns the certificates of an input, the store's entries those of a
    // selection.
    std::vector<const xtk_x509_cert *> checking;
    if (infile) {
        if (spec) {
            say(N_("revstore: --status takes either -i or patterns, not both"));
            return 1;
        }
        size_t count = 0;
        input = read_input(std::strcmp(infile, "-") == 0 ? nullptr : infile, &count,
                           certlib_cert_file_limit);
        if (!xtk_x509_cert_decode_all({input.get(), count}, keep_cert, &read)) {
            print_unreadable(infile);
            return 1;
        }
        for (const xtk_cert_ptr &cert : read)
            checking.push_back(cert.get());
    } else {
        if (spec)
            search_certs(spec);
        for (const cert_entry *cert : certlib_select(certlib_of::certs, spec).certs)
            checking.push_back(cert->cert);
    }
    const certlib_status_graph g = certlib_revocation_status(checking.data(), checking.size());
    std::vector<size_t> asked = g.asked;
    // Without patterns the end entities: a CA's own status comes with
    // theirs.
    if (!infile && !spec)
        std::erase_if(asked, [&](size_t i) { return g.nodes[i].ca; });
    if (asked.empty()) {
        say(N_("revstore: no certificate found"));
        return 1;
    }
    // Covers every node of the graph, including those that get no answer of their own.
    if (debug_enabled())
        for (const certlib_status_node &n : g.nodes)
            trace(g, n);
    bool revoked = false, unknown = false;
    for (size_t i : asked) {
        print_answer(g, i);
        revoked = revoked || g.nodes[i].result.kind == certlib_answer::revoked;
        unknown = unknown || g.nodes[i].result.kind == certlib_answer::unknown;
    }
    // Revoked outranks unknown: good, unknown and revoked together give 2, good and unknown give
    // 1. The loop does not stop early, so each certificate asked about gets its answer.
    return revoked ? 2 : unknown ? 1 : 0;
}
