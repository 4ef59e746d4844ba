#include "ops/add.h"

#include <cstdio>
#include <span>
#include <vector>

#include "ops/conditional.h"
#include "ops/dir_failure.h"
#include "ops/input.h"
#include "ops/url_file.h"
#include "platform/certlib.h"
#include "platform/fetch/fetch.h"
#include "platform/store/crl_dir_add.h"
#include "runtime/diag.h"
#include "runtime/fatal.h"
#include "runtime/state.h"

namespace {

// A CRL that the engine could never use is not stored; an unverified one
// is, as its issuer's certificate may come later.
void refuse_unusable(xtk_x509_crl *crl)
{
    const certlib_refusal r = certlib_refusal_of(crl);
    switch (r.kind) {
    case certlib_refusal_kind::none:
    case certlib_refusal_kind::unverified:
        return;
    case certlib_refusal_kind::refuted:
        say(N_("revstore: no certificate of the CRL's issuer in the store vouches for its signature; nothing stored."));
        break;
    case certlib_refusal_kind::no_crl_sign:
        say(N_("revstore: the CRL verifies only with a certificate of its issuer whose key usage does not allow signing CRLs; nothing stored."));
        break;
    case certlib_refusal_kind::critical:
    case certlib_refusal_kind::entry_critical:
        std::fprintf(stderr,
                     r.kind == certlib_refusal_kind::critical
                         ? _("revstore: the CRL has a critical extension that is not processed (%s); nothing stored.")
                         : _("revstore: an entry of the CRL has a critical extension that is not processed (%s); nothing stored."),
                     r.oid.c_str());
        std::fputc('\n', stderr);
        break;
    }
    finish(1);
}

} // namespace

size_t add_crl(const char *infile)
{
    crl_input in = read_crl_input(infile);
    // All are judged before any is stored: a bundle goes in whole or not.
    for (const input_crl &c : in.crls)
        refuse_unusable(c.crl.get());
    std::vector<std::span<const unsigned char>> crls;
    size_t count = 0;
    for (const input_crl &c : in.crls) {
        crls.emplace_back(c.bytes, c.count);
        count += c.count;
    }
    const slots_taken stored = store_in_free_slots(crls);
    if (stored.failure)
        fail_crl_dir(*stored.failure);
    // What was stored from a URL is fetched again by --refresh.
    if (infile && is_fetch_url(infile)) {
        if (!remember_url(infile))
            finish(1);
        // A bundle has no one CRL that the validators stand for.
        if (in.crls.size() == 1 && stored.slots.size() == 1)
            note_added_url(infile, in.etag, in.last_modified,
                           {in.crls.front().bytes, in.crls.front().count}, stored.slots.front());
    }
    // A single CRL keeps the traces it always had.
    if (in.bundle && debug_enabled())
        for (int slot : stored.slots) {
            std::fprintf(stderr, _("CRL stored in slot %d."), slot);
            std::fputc('\n', stderr);
        }
    return count;
}
