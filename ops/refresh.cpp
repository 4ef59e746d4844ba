#include "ops/refresh.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "front/diag.h"
#include "front/patterns.h"
#include "front/state.h"
#include "ops/fetched.h"
#include "ops/input.h"
#include "ops/shown.h"
#include "ops/store_newer.h"
#include "platform/fetch.h"
#include "platform/xtk.hpp"
#include "report/report.h"

namespace {

// A CRL whose next update lies closer than this is named as due.
constexpr int64_t due_span = 24 * 60 * 60;

// Only what the transfer library can be handed whole: a scheme it takes,
// and no byte that would cut or bend the URL (a NUL, blanks, controls).
bool fetchable(std::string_view url)
{
    for (char c : url)
        if (static_cast<unsigned char>(c) <= 0x20 ||
            static_cast<unsigned char>(c) >= 0x7f)
            return false;
    return is_fetch_url(std::string(url).c_str());
}

// The certificate that names URLs, and its issuer's name.
struct Naming {
    const cert_entry *entry;
    const char *issuer;
};

// Of the certificate that names the URL: the issuer whose CRL lies there.
void note_url(std::string_view url, bool delta, void *arg)
{
    const Naming &naming = *static_cast<const Naming *>(arg);
    std::string text(url);
    if (!fetchable(text)) {
        if (debug_enabled()) {
            std::fprintf(stderr, _("%s: not a URL that can be fetched; passed over"),
                         shown_url(text).c_str());
            std::fputc('\n', stderr);
        }
        return;
    }
    if (refreshing.urls.insert(text).second)
        refreshing.sources.push_back(refresh_source{
            std::move(text), naming.issuer,
            xtk_x509_cert_issuer_form(naming.entry->cert).value_or(""),
            naming.entry->cert, delta});
}

// What one URL came to.
enum class Result { stored, up_to_date, failed };

struct Outcome {
    Result result;
    int slot = -1;       // where it was stored
    std::string reason;  // why it failed
};

const Outcome up_to_date{Result::up_to_date, -1, {}};

Outcome failed(std::string reason) { return {Result::failed, -1, std::move(reason)}; }

const char *json_name(Result r)
{
    switch (r) {
    case Result::stored: return "stored";
    case Result::up_to_date: return "up-to-date";
    case Result::failed: break;
    }
    return "failed";
}

const char *refusal_of(int verified)
{
    return verified == CERTLIB_REFUTED
               ? N_("no certificate of the CRL's issuer in the store vouches for its signature")
               : N_("no certificate of the CRL's issuer is in the store");
}

// The issuers that the run looks at, by the form of their names, with the
// name as messages show it.
using Issuers = std::map<std::string, std::string>;

Outcome judge(const fetch_result &r, Issuers &issuers)
{
    if (!r.failure.empty())
        return failed(r.failure);
    if (r.not_modified)
        return up_to_date;
    const char *refusal = nullptr;
    int error = 0;
    crl_input in = crl_input_of(r.body, &refusal, &error);
    if (error != 0)
        return failed(std::strerror(error));
    if (refusal)
        return failed(_(refusal));
    if (in.crls.size() != 1)
        return failed(_("more than one CRL in the answer"));
    const input_crl &c = in.crls.front();
    const char *issuer = nullptr;
    if (!xtk_x509_crl_get_issuer_name(c.crl.get(), &issuer) || !issuer)
        issuer = "";
    // Unlike -a, an unverified CRL is refused: nobody looks at what a
    // cron job stores.
    int verified = certlib_verify_crl(c.crl.get());
    if (verified != CERTLIB_VERIFIED)
        return failed(_(refusal_of(verified)));
    issuers.emplace(xtk_x509_crl_issuer_form(c.crl.get()).value_or(""), issuer);
    crl_entry entry{c.bytes, c.count, "", c.crl.get(), issuer};
    int slot = store_if_newer(entry);
    if (slot < 0)
        return up_to_date;
    return {Result::stored, slot, {}};
}

void print_outcome(const std::string &url, const fetch_result &r,
                   const Outcome &o)
{
    if (json_output) {
        bool failure = o.result == Result::failed;
        const std::string masked = shown_url(url);
        print_refresh_json({masked.c_str(), json_name(o.result), o.slot,
                            failure ? o.reason.c_str() : nullptr, r.http_status,
                            r.total_seconds});
    } else {
        const std::string masked = shown_url(url);
        switch (o.result) {
        case Result::stored:
            std::printf(_("%s: stored in slot %d"), masked.c_str(), o.slot);
            break;
        case Result::up_to_date:
            std::printf(_("%s: up to date"), masked.c_str());
            break;
        case Result::failed:
            std::printf(_("%s: failed: %s"), masked.c_str(),
                        shown(o.reason).c_str());
            break;
        }
        std::putchar('\n');
    }
    // A long run shows its progress, also into a pipe.
    std::fflush(stdout);
}

// The issuers that the run looked at, those of them whose complete CRL
// it fetched, and the moment after the run.
struct Look {
    const Issuers *issuers;
    const std::set<std::string> *complete;
    int64_t now;
};

void name_if_due(const crl_entry &e, int64_t now)
{
    xtk_ber_time this_update{}, next_update{};
    xtk_x509_crl_get_update_times(e.crl, &this_update, &next_update);
    if (!xtk_ber_time_available(&next_update) ||
        next_update.seconds - now >= due_span)
        return;
    char when[XTK_TIME_TEXT_SIZE];
    xtk_ber_time_format(&next_update, when);
    const char *text = next_update.seconds < now
                           ? _("revstore: %s (slot %s) expired at %s")
                           : _("revstore: %s (slot %s) is due at %s");
    std::fprintf(stderr, text, shown(e.name).c_str(), e.slot, when);
    std::fputc('\n', stderr);
}

// Names the current CRL of each scope of the issuers looked at where it is
// due or expired, and each issuer whose complete CRL the run fetched that
// is left without one.
void report_due(crl_entry *const *entries, size_t count, void *arg)
{
    const Look &look = *static_cast<const Look *>(arg);
    std::set<std::string> covered;
    for (const crl_entry *current : certlib_current_crls(entries, count)) {
        const std::string issuer = xtk_x509_crl_issuer_form(current->crl).value_or("");
        if (!look.issuers->count(issuer))
            continue;
        name_if_due(*current, look.now);
        if (!xtk_x509_crl_is_delta(current->crl))
            covered.insert(issuer);
    }
    for (const std::string &issuer : *look.complete)
        if (!covered.count(issuer)) {
            std::fprintf(stderr, _("revstore: %s: no CRL stored"),
                         shown(look.issuers->at(issuer)).c_str());
            std::fputc('\n', stderr);
        }
}

// The newest CRL stored at the URL decides whether the server need send
// one: a newer CRL's file is written after that one was issued.  A
// this-update still ahead proves nothing of the file's time, and asks
// nothing.
int64_t modified_since(const refresh_source &s, int64_t now)
{
    const crl_entry *newest = certlib_newest_crl_at(s.url, s.named_by, s.delta);
    if (!newest)
        return 0;
    xtk_ber_time this_update{}, next_update{};
    xtk_x509_crl_get_update_times(newest->crl, &this_update, &next_update);
    if (!xtk_ber_time_available(&this_update) || this_update.seconds <= 0 ||
        this_update.seconds > now)
        return 0;
    return this_update.seconds;
}

} // namespace

int refresh_from_cert(cert_entry *entry)
{
    matches = 1;
    // Passed, not kept: a large store would keep a text per certificate.
    xtk_x509_cert_pass_issuer(
        entry->cert,
        [](const char *issuer, void *arg) {
            const cert_entry *e = static_cast<const cert_entry *>(arg);
            Naming naming{e, issuer};
            if (!xtk_x509_cert_crl_urls(e->cert, note_url, &naming)) {
                std::fprintf(stderr,
                             _("revstore: %s: a certificate's CRL distribution points do not decode; passed over"),
                             shown(e->file).c_str());
                std::fputc('\n', stderr);
            }
        },
        entry);
    return 0;
}

int refresh_crls(certspec *spec)
{
    if (spec)
        search_certs(spec);
    certlib_find_cert_spec(spec, refresh_from_cert);
    // Patterns that select no certificate fail, as they do for -l.
    if (spec && !matches) {
        debug(N_("Not certificate match."));
        return 1;
    }
    if (refreshing.sources.empty()) {
        debug(N_("No selected certificate names a CRL distribution point; nothing to refresh."));
        return 0;
    }
    const int64_t started = static_cast<int64_t>(std::time(nullptr));
    std::vector<fetch_request> requests;
    Issuers issuers;
    std::set<std::string> complete;
    for (const refresh_source &s : refreshing.sources) {
        issuers.emplace(s.issuer_form, s.issuer);
        if (!s.delta)
            complete.insert(s.issuer_form);
        requests.push_back(fetch_request{s.url, modified_since(s, started)});
    }
    bool any_failed = false;
    fetch_all(requests, crl_fetch_limits(), [&](const fetch_result &r) {
        const std::string &url = refreshing.sources[r.index].url;
        trace_fetch(url, r);
        Outcome o = judge(r, issuers);
        any_failed = any_failed || o.result == Result::failed;
        print_outcome(url, r, o);
    });
    Look look{&issuers, &complete, static_cast<int64_t>(std::time(nullptr))};
    certlib_crls_on_disk(report_due, &look);
    return any_failed || errors ? 1 : 0;
}
