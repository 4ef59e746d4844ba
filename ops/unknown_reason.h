// Why an answer of --status is unknown: one row each, with the code that
// scripts read (JSON why_code) beside the text that people read.  A new
// reason is a new row of the list, and nothing else: the enumeration and
// the table are made from it.
#pragma once

#include <cstddef>

#include "runtime/diag.h"

// Which of the CRL's times the text names after the CRL's slot.
enum class reason_time { none, this_update, next_update };

// X(name, code, text, time): the text is for the catalogue, a format of
// the CRL's slot and then of the time that the row names.
#define REVSTORE_UNKNOWN_REASONS(X)                                                         \
    /* no stored CRL covers the certificate */                                              \
    X(no_crl, "no-crl", N_("no stored CRL covers it"), none)                                \
    /* the one that would is refuted by its issuer's certificates */                        \
    X(refuted, "crl-refuted",                                                               \
      N_("its CRL (slot %s) does not verify with its issuer's certificates"), none)         \
    /* the one that would is issued ahead of now */                                         \
    X(ahead, "crl-not-yet-valid", N_("its CRL (slot %s) is not valid before %s"),           \
      this_update)                                                                          \
    /* no certificate of its issuer is stored */                                            \
    X(unverifiable, "crl-unverifiable",                                                     \
      N_("its CRL (slot %s) cannot be verified: no certificate of its issuer is in the store"), \
      none)                                                                                 \
    /* its next update has passed */                                                        \
    X(expired, "crl-expired", N_("its CRL (slot %s) expired at %s"), next_update)           \
    /* an entry that does not read may hide the serial */                                   \
    X(broken, "crl-entry-unreadable",                                                       \
      N_("its CRL (slot %s) has an entry that does not read"), none)                        \
    /* the input of -i holds no certificate that can be read */                             \
    X(no_certificate, "no-certificate", N_("no certificate can be read from it"), none)

enum class unknown_why {
    none,
#define REVSTORE_REASON_NAME(name, code, text, time) name,
    REVSTORE_UNKNOWN_REASONS(REVSTORE_REASON_NAME)
#undef REVSTORE_REASON_NAME
};

struct unknown_reason {
    unknown_why why;
    const char *code;
    const char *text;
    reason_time time;
};

inline constexpr unknown_reason unknown_reasons[] = {
#define REVSTORE_REASON_ROW(name, code, text, time) \
    {unknown_why::name, code, text, reason_time::time},
    REVSTORE_UNKNOWN_REASONS(REVSTORE_REASON_ROW)
#undef REVSTORE_REASON_ROW
};

// The row of a reason other than none.
constexpr const unknown_reason &unknown_reason_of(unknown_why why)
{
    return unknown_reasons[static_cast<size_t>(why) - 1];
}
