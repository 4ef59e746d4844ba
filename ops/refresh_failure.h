// Why a fetched answer was not stored by --refresh, beside the fetch's own
// failures (fetch_failures): one row each, with the code that scripts read
// (JSON reason_code) beside the text that people read.  A text is for the
// catalogue; null where the text is the system's or the input reader's.
// A new kind is a new row, and nothing else.
#pragma once

#include "platform/fetch/fetch.h"
#include "runtime/diag.h"

#define REVSTORE_REFRESH_FAILURES(X)                                                     \
    /* the answer's scratch file cannot be read back */                                  \
    X(body_unreadable, "body-unreadable", nullptr)                                       \
    /* no CRL in it, in the words of -a */                                               \
    X(not_crl, "not-crl", nullptr)                                                       \
    X(several_crls, "several-crls", N_("more than one CRL in the answer"))               \
    X(issuer_unknown, "issuer-unknown",                                                  \
      N_("no certificate of the CRL's issuer is in the store"))                          \
    X(signature_refuted, "signature-refuted",                                            \
      N_("no certificate of the CRL's issuer in the store vouches for its signature"))    \
    X(crl_sign_missing, "crl-sign-missing",                                              \
      N_("the CRL verifies only with a certificate of its issuer whose key usage does not allow signing CRLs")) \
    /* the OID follows the text */                                                       \
    X(critical_extension, "critical-extension",                                          \
      N_("the CRL has a critical extension that is not processed: "))                    \
    X(critical_entry_extension, "critical-entry-extension",                              \
      N_("an entry of the CRL has a critical extension that is not processed: "))

namespace refresh_failures {
// Each a refusal of what came.
#define REVSTORE_REFRESH_FAILURE_ROW(name, code, text) \
    inline constexpr fetch_failure name{code, text, true};
REVSTORE_REFRESH_FAILURES(REVSTORE_REFRESH_FAILURE_ROW)
#undef REVSTORE_REFRESH_FAILURE_ROW
#define REVSTORE_REFRESH_FAILURE_REF(name, code, text) &name,
inline constexpr const fetch_failure *all[] = {REVSTORE_REFRESH_FAILURES(REVSTORE_REFRESH_FAILURE_REF)};
#undef REVSTORE_REFRESH_FAILURE_REF
} // namespace refresh_failures
