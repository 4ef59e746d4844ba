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
#include "ops/verdict.h"
#include "patterns/patterns.h"
#include "platform/x509/x509.hpp"
#include "report/hex_text.h"
#include "report/iprintf.h"
#include "report/report.h"
#include "runtime/diag.h"
#include "runtime/fatal.h"
#include "runtime/state.h"

namespace {

std::string formatted(const char *format, ...) __attribute__((format(printf, 1, 2)));

std::string formatted(const char *format, ...)
{
    va_list ap, again;
    va_start(ap, format);
    va_copy(again, ap);
    const int length = std::vsnprintf(nullptr, 0, format, ap);
    va_end(ap);
    std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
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
    return std::string(hex_text(integer).view());
}

std::string name_text(const xtk_x509_cert *cert, bool issuer)
{
    std::string text;
    (issuer ? xtk_x509_cert_pass_issuer : xtk_x509_cert_pass_subject)(
        cert, [](const char *name, void *arg) { *static_cast<std::string *>(arg) = name; },
        &text);
    return text;
}

// One certificate: one asked about, or an issuer met on the way.
struct Node {
    const xtk_x509_cert *cert = nullptr;
    certlib_revocation_source source;
    std::string serial;
    std::vector<size_t> issuers;  // nodes
    verdict own;
    enum class State { open, working, done } state = State::open;
    verdict result;               // with the chain's
    size_t decided_by = 0;        // the node whose own answer it is
};

struct text_hash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const
    {
        return std::hash<std::string_view>{}(text);
    }
};

// The serial numbers asked of one CRL, and what its walk found.
struct Wanted {
    std::unordered_map<std::string, std::optional<listing>, text_hash, std::equal_to<>>
        serials;
    // An entry did not read: the serials not found may lie beyond it.
    bool broken = false;
};

// One walk through the CRL for all serials asked of it, so that checking
// many certificates against a large CRL costs one walk, not one each.  It
// ends when all are found.
void walk(const crl_entry &crl, Wanted &wanted)
{
    // In an indirect CRL the entries after a certificate issuer extension
    // belong to the issuer it names, until the next one (RFC 5280, 5.3.3).
    const bool indirect = xtk_x509_crl_idp(crl.crl).indirect;
    bool own = true;
    size_t left = wanted.serials.size();
    xtk_integer serial;
    xtk_entry_iterator entries(crl.crl);
    while (left > 0) {
        xtk_x509_revoked *r = entries.next();
        if (!r)
            return;
        if (!xtk_x509_revoked_get_serial_number(r, serial.get())) {
            wanted.broken = true;
            return;
        }
        if (indirect)
            if (const std::optional<std::string> named = xtk_x509_revoked_certificate_issuer(r))
                own = *named == crl.name;
        if (!own)
            continue;
        auto found = wanted.serials.find(hex_text(serial.get()).view());
        if (found == wanted.serials.end() || found->second)
            continue;
        listing l;
        if (!xtk_x509_revoked_get_revocation_date(r, &l.date)) {
            wanted.broken = true;
            return;
        }
        int flags = 0, critical = 0;
        if (xtk_x509_revoked_get_reason_code(r, &flags, &critical) == 0)
            l.reason = flags;
        xtk_x509_revoked_get_invalidity_date(r, &l.invalidity, &critical);
        found->second = l;
        left--;
    }
}

class Checker {
public:
    // The node of each certificate, and nodes for their issuers' certificates
    // in the store, up to the end of each chain.
    std::vector<size_t> add(const std::vector<const xtk_x509_cert *> &certs);
    // Walks every CRL asked once, and gives every node its answer.
    void decide();
    const Node &node(size_t i) const { return nodes_[i]; }

private:
    size_t node_of(const xtk_x509_cert *cert, std::vector<const xtk_x509_cert *> &fresh);
    void ask(const Node &n);
    crl_reading reading(const crl_entry *crl, const std::string &serial) const;
    void trace(const Node &n) const;
    void resolve(size_t start);
    void finish(size_t i);

    std::vector<Node> nodes_;
    std::unordered_map<const xtk_x509_cert *, size_t> index_;
    std::unordered_map<const crl_entry *, Wanted> wanted_;
};

size_t Checker::node_of(const xtk_x509_cert *cert, std::vector<const xtk_x509_cert *> &fresh)
{
    auto [known, added] = index_.try_emplace(cert, nodes_.size());
    if (added) {
        nodes_.emplace_back();
        nodes_.back().cert = cert;
        fresh.push_back(cert);
    }
    return known->second;
}

std::vector<size_t> Checker::add(const std::vector<const xtk_x509_cert *> &certs)
{
    std::vector<size_t> asked;
    std::vector<const xtk_x509_cert *> level;
    for (const xtk_x509_cert *cert : certs)
        asked.push_back(node_of(cert, level));
    // Level by level: the store finds the CRLs of many certificates of one
    // issuer at once.
    while (!level.empty()) {
        std::vector<certlib_revocation_source> sources =
            certlib_revocation_sources(level.data(), level.size());
        std::vector<const xtk_x509_cert *> next;
        for (size_t i = 0; i < level.size(); i++) {
            const size_t at = index_.at(level[i]);
            std::vector<size_t> issuers;
            for (const xtk_x509_cert *issuer : sources[i].issuers)
                issuers.push_back(node_of(issuer, next));
            Node &n = nodes_[at];
            n.source = std::move(sources[i]);
            n.source.issuers = {};  // the nodes stand for them
            n.issuers = std::move(issuers);
            xtk_integer serial;
            xtk_x509_cert_get_serial_number(n.cert, serial.get());
            n.serial = serial_text(serial.get());
            ask(n);
        }
        level = std::move(next);
    }
    return asked;
}

// Only CRLs whose entries can decide are walked.
void Checker::ask(const Node &n)
{
    const certlib_revocation_source &s = n.source;
    if (!s.crl || !s.current || s.verified != CERTLIB_VERIFIED)
        return;
    wanted_[s.crl].serials.try_emplace(n.serial);
    if (s.delta && s.delta_verified == CERTLIB_VERIFIED)
        wanted_[s.delta].serials.try_emplace(n.serial);
}

crl_reading Checker::reading(const crl_entry *crl, const std::string &serial) const
{
    crl_reading r;
    auto asked = crl ? wanted_.find(crl) : wanted_.end();
    if (asked == wanted_.end())
        return r;
    auto found = asked->second.serials.find(serial);
    if (found != asked->second.serials.end())
        r.listed = found->second;
    r.broken = asked->second.broken && !r.listed;
    return r;
}

void Checker::decide()
{
    for (auto &[crl, wanted] : wanted_)
        walk(*crl, wanted);
    for (Node &n : nodes_) {
        n.own = own_verdict(n.source, reading(n.source.crl, n.serial),
                            reading(n.source.delta, n.serial));
        if (debug_enabled())
            trace(n);
    }
    for (size_t i = 0; i < nodes_.size(); i++)
        resolve(i);
}

void Checker::trace(const Node &n) const
{
    const std::string subject = name_text(n.cert, false);
    const char *name = subject.c_str(), *serial = n.serial.c_str();
    const certlib_revocation_source &s = n.source;
    if (!s.crl || !s.current)
        std::fprintf(stderr, _("%s (serial %s): no current CRL covers it"), name, serial);
    else if (!s.delta)
        std::fprintf(stderr, _("%s (serial %s): CRL in slot %s, no delta CRL"), name,
                     serial, s.crl->slot);
    else if (s.delta_verified != CERTLIB_VERIFIED)
        std::fprintf(stderr, _("%s (serial %s): CRL in slot %s; delta CRL in slot %s passed over, as its issuer's certificates do not verify it"),
                     name, serial, s.crl->slot, s.delta->slot);
    else
        std::fprintf(stderr, _("%s (serial %s): CRL in slot %s and delta CRL in slot %s"),
                     name, serial, s.crl->slot, s.delta->slot);
    std::fputc('\n', stderr);
    if (n.issuers.empty()) {
        std::fprintf(stderr,
                     xtk_x509_cert_subject_form(n.cert) == xtk_x509_cert_issuer_form(n.cert)
                         ? _("%s (serial %s): its own issuer, where its chain ends")
                         : _("%s (serial %s): no certificate of its issuer in the store, where its chain ends"),
                     name, serial);
        std::fputc('\n', stderr);
    }
    for (size_t issuer : n.issuers) {
        std::fprintf(stderr, _("%s (serial %s): issued by %s (serial %s)"), name, serial,
                     name_text(nodes_[issuer].cert, false).c_str(),
                     nodes_[issuer].serial.c_str());
        std::fputc('\n', stderr);
    }
}

// Depth first without recursion: a chain may be as long as the store.
void Checker::resolve(size_t start)
{
    if (nodes_[start].state != Node::State::open)
        return;
    std::vector<std::pair<size_t, size_t>> stack{{start, 0}};
    nodes_[start].state = Node::State::working;
    while (!stack.empty()) {
        const size_t i = stack.back().first;
        size_t &next = stack.back().second;
        if (next < nodes_[i].issuers.size()) {
            const size_t j = nodes_[i].issuers[next++];
            if (nodes_[j].state == Node::State::open) {
                nodes_[j].state = Node::State::working;
                stack.emplace_back(j, 0);
            }
            continue;
        }
        finish(i);
        stack.pop_back();
    }
}

// Its issuers' answers known, or on the way to it (a circle of
// certificates, which ends the chain there): its own revocation, then its
// issuer's, then its own unknown answer, then its issuer's.  Of several
// certificates of its issuer the best answer counts, as a verifier may go
// through any of them.
void Checker::finish(size_t i)
{
    Node &n = nodes_[i];
    const Node *best = nullptr;
    for (size_t j : n.issuers) {
        const Node &issuer = nodes_[j];
        if (issuer.state == Node::State::done &&
            (!best || preference(issuer.result.kind) > preference(best->result.kind)))
            best = &issuer;
    }
    n.result = n.own;
    n.decided_by = i;
    for (answer kind : {answer::revoked, answer::unknown}) {
        if (n.own.kind == kind)
            break;
        if (best && best->result.kind == kind) {
            n.result = best->result;
            n.decided_by = best->decided_by;
            break;
        }
    }
    n.state = Node::State::done;
}

const char *status_name(answer a)
{
    switch (a) {
    case answer::good: return "good";
    case answer::revoked: return "revoked";
    case answer::unknown: break;
    }
    return "unknown";
}

std::string why_text(const verdict &v)
{
    if (v.why == unknown_why::none)
        return {};
    const unknown_reason &reason = unknown_reason_of(v.why);
    xtk_ber_time this_update{}, next_update{};
    if (v.crl)
        xtk_x509_crl_get_update_times(v.crl->crl, &this_update, &next_update);
    const std::string when = reason.time == reason_time::this_update ? time_text(this_update)
                             : reason.time == reason_time::next_update ? time_text(next_update)
                                                                       : std::string();
    // A text that names less than the slot and the time leaves the rest.
    return formatted(_(reason.text), v.crl ? v.crl->slot : "", when.c_str());
}

// The reason as the report names it; without a reason code the entry's
// reason is unspecified (RFC 5280, 5.3.1).
const char *reason_text(const listing &entry)
{
    const char *name = entry.reason ? reason_name(*entry.reason) : nullptr;
    return name ? name : "Unspecified";
}

void print_answer(const Checker &checker, size_t at)
{
    const Node &n = checker.node(at);
    const Node &decider = checker.node(n.decided_by);
    const verdict &v = n.result;
    const std::string subject = name_text(n.cert, false);
    const std::string why = v.kind == answer::unknown ? why_text(v) : std::string();
    const bool revoked = v.kind == answer::revoked;
    const bool invalid_since = revoked && xtk_ber_time_available(&v.entry.invalidity);
    const std::string decided =
        v.kind == answer::good ? std::string() : name_text(decider.cert, false);
    if (json_output) {
        const std::string issuer = name_text(n.cert, true);
        print_status_json({subject.c_str(), issuer.c_str(), n.serial.c_str(),
                           status_name(v.kind),
                           revoked && v.entry.reason ? reason_name(*v.entry.reason) : nullptr,
                           revoked ? &v.entry.date : nullptr,
                           invalid_since ? &v.entry.invalidity : nullptr,
                           why.empty() ? nullptr : why.c_str(),
                           why.empty() ? nullptr : unknown_reason_of(v.why).code,
                           v.crl ? v.crl->slot : nullptr,
                           v.kind == answer::good ? nullptr : decided.c_str()});
        return;
    }
    // A chain's answer names the certificate whose own answer it is.
    const std::string by = &decider == &n ? std::string()
                                          : formatted(_("issuer %s (serial %s)"),
                                                      decided.c_str(), decider.serial.c_str());
    std::string text;
    switch (v.kind) {
    case answer::good:
        text = _("good");
        break;
    case answer::revoked:
        text = formatted(_("revoked %s %s"), time_text(v.entry.date).c_str(),
                         reason_text(v.entry));
        if (invalid_since)
            text += formatted(_(", invalid since %s"), time_text(v.entry.invalidity).c_str());
        if (!by.empty())
            text += ": " + by;
        break;
    case answer::unknown:
        text = formatted(_("unknown: %s"), (by.empty() ? why : by + ": " + why).c_str());
        break;
    }
    iprintf_raw(_("%s (serial %s): %s"), subject.c_str(), n.serial.c_str(), text.c_str());
    iprint_raw("\n");
}

// Input that holds no certificate that can be read.
void print_unreadable(const char *infile)
{
    const unknown_reason &reason = unknown_reason_of(unknown_why::no_certificate);
    const char *why = _(reason.text);
    if (json_output) {
        print_status_json({nullptr, nullptr, nullptr, "unknown", nullptr, nullptr, nullptr,
                           why, reason.code, nullptr, nullptr});
        return;
    }
    iprintf_raw("%s: %s\n", shown(infile).c_str(), formatted(_("unknown: %s"), why).c_str());
}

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
    Checker checker;
    std::vector<size_t> asked = checker.add(checking);
    // Without patterns the end entities: a CA's own status comes with
    // theirs.
    if (!infile && !spec)
        std::erase_if(asked, [&](size_t i) { return checker.node(i).source.ca; });
    if (asked.empty()) {
        say(N_("revstore: no certificate found"));
        return 1;
    }
    checker.decide();
    bool revoked = false, unknown = false;
    for (size_t i : asked) {
        print_answer(checker, i);
        revoked = revoked || checker.node(i).result.kind == answer::revoked;
        unknown = unknown || checker.node(i).result.kind == answer::unknown;
    }
    return revoked ? 2 : unknown ? 1 : 0;
}
