#include "ops/refresh.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ops/conditional.h"
#include "ops/dir_failure.h"
#include "ops/fetched.h"
#include "ops/input.h"
#include "ops/refresh_batch.h"
#include "ops/refresh_failure.h"
#include "ops/refresh_sources.h"
#include "ops/shown.h"
#include "ops/tolerance.h"
#include "patterns/patterns.h"
#include "platform/fetch/fetch.h"
#include "platform/store/crl_dir_newer.h"
#include "platform/x509/x509.hpp"
#include "report/iprintf.h"
#include "report/report.h"
#include "runtime/diag.h"
#include "runtime/state.h"

namespace {

// A CRL whose next update lies closer than this is named as due.
constexpr int64_t due_span = 24 * 60 * 60;

// What one URL came to.
enum class Result { stored, up_to_date, older, warning, failed };

struct Outcome {
    Result result;
    int slot = -1;                // where it was stored
    std::string reason;           // why it failed
    xtk_x509_crl *crl = nullptr;  // the CRL of the answer, where one was read
    bool refused = true;          // of a failure: an answer came and was refused
    const char *code = nullptr;   // the failure's, of its row
    bool staged = false;          // stored once its batch is committed
    std::optional<crl_dir_failure> dir_failure = std::nullopt;  // not written
};

// In the row's own words unless others are given.
Outcome failed(const fetch_failure &kind, std::string reason = {},
               xtk_x509_crl *crl = nullptr)
{
    if (reason.empty())
        reason = _(kind.text);
    return {Result::failed, -1, std::move(reason), crl, kind.refused, kind.code};
}

// A failure to fetch, which the CRL stored from the URL may tolerate.
Outcome not_fetched(const fetch_result &r)
{
    return {Result::failed, -1, r.failure, nullptr, r.refused,
            r.failure_code ? r.failure_code : fetch_failures::transfer.code};
}

const char *json_name(Result r)
{
    switch (r) {
    case Result::stored: return "stored";
    case Result::up_to_date: return "up-to-date";
    case Result::older: return "older";
    case Result::warning: return "warning";
    case Result::failed: break;
    }
    return "failed";
}

const fetch_failure &refusal_kind(const certlib_refusal &r)
{
    switch (r.kind) {
    case certlib_refusal_kind::none:
    case certlib_refusal_kind::refuted: break;
    case certlib_refusal_kind::unverified: return refresh_failures::issuer_unknown;
    case certlib_refusal_kind::no_crl_sign: return refresh_failures::crl_sign_missing;
    case certlib_refusal_kind::critical: return refresh_failures::critical_extension;
    case certlib_refusal_kind::entry_critical: return refresh_failures::critical_entry_extension;
    }
    return refresh_failures::signature_refuted;
}

// The answer's CRL is read into in, which keeps it for the outcome.
Outcome judge(const fetch_result &r, crl_input &in, Issuers &issuers,
              crl_dir_session &session)
{
    if (!r.failure.empty())
        return not_fetched(r);
    if (r.not_modified)
        return {Result::up_to_date, -1, {}, nullptr};
    const char *refusal = nullptr;
    int error = 0;
    in = crl_input_of(r.body, &refusal, &error);
    if (error != 0)
        return failed(refresh_failures::body_unreadable, std::strerror(error));
    if (refusal)
        return failed(refresh_failures::not_crl, _(refusal));
    if (in.crls.size() != 1)
        return failed(refresh_failures::several_crls);
    const input_crl &c = in.crls.front();
    const char *issuer = nullptr;
    if (!xtk_x509_crl_get_issuer_name(c.crl.get(), &issuer) || !issuer)
        issuer = "";
    // Unlike -a, an unverified CRL is refused: nobody looks at what a
    // cron job stores.
    const certlib_refusal refusal_of_crl = certlib_refusal_of(c.crl.get());
    if (refusal_of_crl.kind != certlib_refusal_kind::none) {
        const fetch_failure &kind = refusal_kind(refusal_of_crl);
        // The extension's OID after the row's words.
        return failed(kind,
                      refusal_of_crl.oid.empty() ? std::string() : _(kind.text) + refusal_of_crl.oid,
                      c.crl.get());
    }
    issuers.emplace(xtk_x509_crl_issuer_form(c.crl.get()).value_or(""), issuer);
    crl_entry entry{c.bytes, c.count, "", c.crl.get(), issuer};
    const stored_if_newer stored = session.stage_if_newer(entry);
    Outcome o{Result::stored, -1, {}, c.crl.get()};
    o.staged = stored.staged;
    o.dir_failure = stored.failure;
    if (!stored.staged && !stored.failure)
        o.result = stored.older ? Result::older : Result::up_to_date;
    return o;
}

// A URL not fetched while its stored CRL is not due within the tolerance
// is a warning, named on standard error with that CRL's next update.
void weigh(const Source &s, Outcome &o)
{
    missed_url miss{false, s.stored != nullptr, std::nullopt};
    xtk_ber_time this_update{}, next_update{};
    if (s.stored) {
        xtk_x509_crl_get_update_times(s.stored->crl, &this_update, &next_update);
        if (xtk_ber_time_available(&next_update))
            miss.next_update = next_update.seconds;
    }
    if (!tolerated(miss, static_cast<int64_t>(std::time(nullptr)), refresh_tolerance))
        return;
    o.result = Result::warning;
    const std::string url = shown_url(s.url), reason = shown(o.reason);
    if (miss.next_update) {
        char when[XTK_TIME_TEXT_SIZE];
        xtk_ber_time_format(&next_update, when);
        std::fprintf(stderr, _("revstore: %s: warning: %s; its stored CRL is current, next update at %s"),
                     url.c_str(), reason.c_str(), when);
    } else {
        std::fprintf(stderr, _("revstore: %s: warning: %s; its stored CRL is current and has no next update"),
                     url.c_str(), reason.c_str());
    }
    std::fputc('\n', stderr);
}

void print_outcome(const std::string &url, const fetch_result &r,
                   const Outcome &o)
{
    if (json_output) {
        bool failure = o.result == Result::failed || o.result == Result::warning;
        const std::string masked = masked_url(url);
        print_refresh_json({masked.c_str(), json_name(o.result), o.slot,
                            failure ? o.reason.c_str() : nullptr, failure ? o.code : nullptr,
                            r.http_status, r.total_seconds, o.crl});
    } else {
        const std::string masked = shown_url(url);
        switch (o.result) {
        case Result::stored:
            iprintf_raw(_("%s: stored in slot %d"), masked.c_str(), o.slot);
            break;
        case Result::up_to_date:
            iprintf_raw(_("%s: up to date"), masked.c_str());
            break;
        case Result::older:
            iprintf_raw(_("%s: older than the stored CRL"), masked.c_str());
            break;
        case Result::warning:
            iprintf_raw(_("%s: warning: %s"), masked.c_str(), shown(o.reason).c_str());
            break;
        case Result::failed:
            iprintf_raw(_("%s: failed: %s"), masked.c_str(),
                        shown(o.reason).c_str());
            break;
        }
        iprint_raw("\n");
    }
    // A long run shows its progress, also into a pipe.
    iprint_flush();
}

// An answer and what it came to, kept until its line is printed.
struct Answer {
    fetch_result r;
    crl_input in;  // the answer's CRL, read
    Outcome o;
};

void report_answer(const std::string &url, const Answer &a, conditional_fetches &conditions)
{
    const bool kept = a.o.result == Result::stored ||
                      (a.o.result == Result::up_to_date && !a.r.not_modified);
    conditions.note(url, a.r, kept ? a.in.crls.front().bytes : nullptr,
                    kept ? a.in.crls.front().count : 0, a.o.slot);
    print_outcome(url, a.r, a.o);
}

// What the report after the run looks at: the issuers of the run (all
// issuers of the store where all is set), those whose complete CRL the run
// tried to fetch, and the moment after the run; and what it found.
struct Look {
    const Issuers *issuers;
    bool all;
    const std::set<std::string> *complete;
    int64_t now;
    bool expired = false;  // an issuer is left with an expired CRL
};

// True when the CRL has expired.
bool name_if_due(const crl_entry &e, int64_t now)
{
    xtk_ber_time this_update{}, next_update{};
    xtk_x509_crl_get_update_times(e.crl, &this_update, &next_update);
    if (!xtk_ber_time_available(&next_update) ||
        next_update.seconds - now >= due_span)
        return false;
    char when[XTK_TIME_TEXT_SIZE];
    xtk_ber_time_format(&next_update, when);
    const bool expired = next_update.seconds < now;
    const char *text = expired ? _("revstore: %s (slot %s) expired at %s")
                               : _("revstore: %s (slot %s) is due at %s");
    std::fprintf(stderr, text, shown(e.name).c_str(), e.slot, when);
    std::fputc('\n', stderr);
    return expired;
}

// Names the current complete CRL of each scope of the issuers looked at
// where it is due or expired; then the issuers left without one: those
// whose complete CRL the run fetched, and the CAs of the store that
// answer for a certificate or CRL of the store.
void report_due(crl_entry *const *entries, size_t count, void *arg)
{
    Look &look = *static_cast<Look *>(arg);
    auto looked_at = [&](const std::string &issuer) {
        return look.all || look.issuers->count(issuer) != 0;
    };
    std::set<std::string> covered;
    for (const crl_entry *current : certlib_current_crls(entries, count)) {
        // A delta CRL adds to its complete CRL; it leaves nobody without.
        if (xtk_x509_crl_is_delta(current->crl))
            continue;
        const std::string issuer = xtk_x509_crl_issuer_form(current->crl).value_or("");
        covered.insert(issuer);
        if (looked_at(issuer) && name_if_due(*current, look.now))
            look.expired = true;
    }
    // By form, each once.
    std::map<std::string, std::string> without;
    for (const std::string &issuer : *look.complete)
        if (!covered.count(issuer))
            without.emplace(issuer, look.issuers->at(issuer));
    for (const xtk_x509_cert *ca : certlib_cas_without_crl(entries, count)) {
        const std::string subject = xtk_x509_cert_subject_form(ca).value_or("");
        if (looked_at(subject))
            without.emplace(subject, xtk_x509_cert_subject(ca));
    }
    for (const auto &[form, name] : without) {
        std::fprintf(stderr, _("revstore: %s: no CRL stored"), shown(name).c_str());
        std::fputc('\n', stderr);
    }
}

// The newest CRL stored at the URL decides whether the server need send
// one: a newer CRL's file is written after that one was issued.  A
// this-update still ahead proves nothing of the file's time, and asks
// nothing.
int64_t modified_since(const crl_entry *newest, int64_t now)
{
    if (!newest)
        return 0;
    xtk_ber_time this_update{}, next_update{};
    xtk_x509_crl_get_update_times(newest->crl, &this_update, &next_update);
    if (!xtk_ber_time_available(&this_update) || this_update.seconds <= 0 ||
        this_update.seconds > now)
        return 0;
    return this_update.seconds;
}

// A mistyped pattern in a timer's command line must not fail in silence.
void no_certificate_selected(std::span<char *const> asked)
{
    debug(N_("Not certificate match."));
    std::string patterns;
    for (const char *pattern : asked)
        patterns += (patterns.empty() ? "\"" : " \"") + shown(pattern) + "\"";
    std::fprintf(stderr, _("revstore: --refresh: the patterns select no certificate: %s"),
                 patterns.c_str());
    std::fputc('\n', stderr);
}

} // namespace

int refresh_crls(certspec *spec, std::span<char *const> asked)
{
    if (spec)
        search_certs(spec);
    Sources to;
    const certlib_selection certs = certlib_select(certlib_of::certs, spec);
    for (const cert_entry *cert : certs.certs)
        note_cert_urls(to, cert);
    // Patterns that select no certificate fail, as they do for -l.
    if (spec && certs.certs.empty()) {
        no_certificate_selected(asked);
        return 1;
    }
    // Patterns choose certificates, and only theirs are fetched: the
    // CRLs' own URLs and the store's list are everybody's.
    bool bad_list = false;
    if (!spec) {
        for (const crl_entry *crl : certlib_select(certlib_of::crls, nullptr).crls)
            note_crl_urls(to, crl);
        bad_list = !note_listed_urls(to);
        name_unstorable(to);
    }
    Issuers &issuers = to.issuers;
    std::set<std::string> complete;
    bool any_failed = false;
    if (to.sources.empty()) {
        debug(N_("No selected certificate names a CRL distribution point; nothing to refresh."));
    } else {
        const int64_t started = static_cast<int64_t>(std::time(nullptr));
        conditional_fetches conditions;
        std::vector<fetch_request> requests;
        for (Source &s : to.sources) {
            if (!s.issuer_form.empty() || !s.issuer.empty()) {
                issuers.emplace(s.issuer_form, s.issuer);
                if (!s.delta)
                    complete.insert(s.issuer_form);
            }
            s.stored = certlib_newest_crl_at(s.url, s.named_by, s.delta);
            fetch_request request{s.url, 0};
            // The server's own validators, else the stored CRL's time.
            if (!conditions.ask(request))
                request.if_modified_since = modified_since(s.stored, started);
            requests.push_back(std::move(request));
        }
        {
            // The CRL directory stays locked from the first CRL to store
            // to the last fetch.
            crl_dir_session session;
            answer_batch batch(session);
            fetch_all(requests, crl_fetch_limits(), [&](const fetch_result &r) {
                const std::string &url = to.sources[r.index].url;
                trace_fetch(url, r);
                auto a = std::make_shared<Answer>(Answer{r, {}, {}});
                a->o = judge(a->r, a->in, issuers, session);
                a->r.body = {};  // read into a->in; its file goes now
                if (a->o.dir_failure) {
                    batch.settle();
                    fail_crl_dir(*a->o.dir_failure);
                }
                if (a->o.result == Result::failed && !a->o.refused)
                    weigh(to.sources[r.index], a->o);
                any_failed = any_failed || a->o.result == Result::failed;
                batch.add(a->o.staged, r.body.size(), [&, a](const stored_if_newer *stored) {
                    if (stored) {
                        for (const auto &[slot, err] : stored->not_removed)
                            report_unlink(slot.c_str(), err);
                        a->o.slot = stored->slot;
                    }
                    report_answer(to.sources[a->r.index].url, *a, conditions);
                });
            });
            batch.settle();
        }
        conditions.save();
    }
    Look look{&issuers, !spec, &complete,
              static_cast<int64_t>(std::time(nullptr))};
    certlib_crls_on_disk(report_due, &look);
    return any_failed || look.expired || bad_list || errors ? 1 : 0;
}
