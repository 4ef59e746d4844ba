#include "ops/refresh_sources.h"

#include <cstdio>
#include <string_view>
#include <utility>

#include "ops/shown.h"
#include "ops/url_file.h"
#include "platform/fetch/fetch.h"
#include "platform/x509/x509.hpp"
#include "runtime/diag.h"
#include "runtime/state.h"

namespace {

// The URLs taken from one extension (distribution points, freshest CRL,
// issuing distribution point): an issuer publishes a CRL at one or two,
// and whoever names eighty makes every refresh wait for them.
constexpr int urls_per_extension = 10;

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

void pass_over(const std::string &url)
{
    if (debug_enabled()) {
        std::fprintf(stderr, _("%s: not a URL that can be fetched; passed over"),
                     shown_url(url).c_str());
        std::fputc('\n', stderr);
    }
}

// Counts the URL against its extension's limit; false, named under the
// debug flag, beyond it.
bool within_limit(int &taken, const std::string &url)
{
    if (++taken <= urls_per_extension)
        return true;
    if (debug_enabled()) {
        std::fprintf(stderr, _("%s: more than %d URLs in one extension; passed over"),
                     shown_url(url).c_str(), urls_per_extension);
        std::fputc('\n', stderr);
    }
    return false;
}
// Each URL once, from whichever names it first.
void note_source(Sources &to, Source source)
{
    if (to.urls.insert(source.url).second)
        to.sources.push_back(std::move(source));
}

// The certificate that names URLs, and its issuer's name.
struct Naming {
    Sources *to;
    const cert_entry *entry;
    const char *issuer;
    int taken[2] = {0, 0};  // URLs of its complete and delta CRLs
};

// Of the certificate that names the URL: the issuer whose CRL lies there.
void note_url(std::string_view url, bool delta, void *arg)
{
    Naming &naming = *static_cast<Naming *>(arg);
    std::string text(url);
    if (!fetchable(text))
        return pass_over(text);
    if (!within_limit(naming.taken[delta], text))
        return;
    note_source(*naming.to, Source{std::move(text), naming.issuer,
                                   xtk_x509_cert_issuer_form(naming.entry->cert).value_or(""),
                                   naming.entry->cert, delta});
}

// Of a stored CRL: where it and its kind are published (its issuing
// distribution point), and where its delta CRLs are (freshest CRL).
struct Publishing {
    Sources *to;
    const crl_entry *entry;
    std::string issuer_form;
    bool storable;        // the store holds a certificate of its issuer
    int *taken = nullptr;  // the URLs of the extension so far
};

void note_crl_url(std::string_view url, bool delta, void *arg)
{
    const Publishing &p = *static_cast<const Publishing *>(arg);
    std::string text(url);
    if (!fetchable(text))
        return pass_over(text);
    if (!within_limit(*p.taken, text))
        return;
    if (!p.storable)
        p.to->unstorable.insert(std::move(text));
    else
        note_source(*p.to, Source{std::move(text), p.entry->name, p.issuer_form, nullptr, delta});
}

} // namespace

void note_crl_urls(Sources &to, const crl_entry *entry)
{
    int from_idp = 0, from_freshest = 0;
    Publishing p{&to, entry, xtk_x509_crl_issuer_form(entry->crl).value_or(""),
                 certlib_crl_issuer_stored(entry->crl), &from_idp};
    const bool delta = xtk_x509_crl_is_delta(entry->crl);
    for (const std::string &uri : xtk_x509_crl_idp(entry->crl).uris)
        note_crl_url(uri, delta, &p);
    p.taken = &from_freshest;
    if (!xtk_x509_crl_freshest_urls(entry->crl, note_crl_url, &p)) {
        std::fprintf(stderr,
                     _("revstore: slot %s: the CRL's freshest CRL extension does not decode; passed over"),
                     entry->slot);
        std::fputc('\n', stderr);
    }
}

void note_cert_urls(Sources &to, const cert_entry *entry)
{
    // Passed, not kept: a large store would keep a text per certificate.
    Naming naming{&to, entry, nullptr};
    xtk_x509_cert_pass_issuer(
        entry->cert,
        [](const char *issuer, void *arg) {
            Naming &n = *static_cast<Naming *>(arg);
            // Few issuers, however many certificates.
            n.to->issuers.try_emplace(xtk_x509_cert_issuer_form(n.entry->cert).value_or(""),
                                      issuer);
            n.issuer = issuer;
            if (!xtk_x509_cert_crl_urls(n.entry->cert, note_url, &n)) {
                std::fprintf(stderr,
                             _("revstore: %s: a certificate's CRL distribution points do not decode; passed over"),
                             shown(n.entry->file).c_str());
                std::fputc('\n', stderr);
            }
        },
        &naming);
}

bool note_listed_urls(Sources &to)
{
    std::vector<url_line> lines;
    if (!read_url_file(lines))
        return false;
    bool good = true;
    for (url_line &line : lines) {
        if (!fetchable(line.text)) {
            // Named by its number alone: the list may be a link to a file
            // whose lines are nobody's business (cron mail, the journal).
            std::fprintf(stderr, _("revstore: %s:%d: not a URL that can be fetched"),
                         shown(url_file_path()).c_str(), line.number);
            std::fputc('\n', stderr);
            good = false;
            continue;
        }
        note_source(to, Source{std::move(line.text), {}, {}, nullptr, false});
    }
    return good;
}

void name_unstorable(const Sources &sources)
{
    if (!debug_enabled())
        return;
    for (const std::string &url : sources.unstorable)
        if (!sources.urls.count(url)) {
            std::fprintf(stderr,
                         _("%s: named only by CRLs whose issuer has no certificate in the store; passed over"),
                         shown_url(url).c_str());
            std::fputc('\n', stderr);
        }
}
