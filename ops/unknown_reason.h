// Why an answer of --status is unknown: one row each, with the code that
// scripts read (JSON why_code) beside the text that people read.  The
// engine names the reason (certlib_why); a new reason is a new row here
// beside its enumerator, and nothing else.
#pragma once

#include <cstddef>
#include <iterator>

#include "platform/certlib.h"
#include "runtime/diag.h"

// What the text names after the CRL's slot.
enum class reason_fill { none, this_update, next_update, oid, signer, reasons };

struct unknown_reason {
    certlib_why why;
    const char *code;
    const char *text;  // for the catalogue: a format of the slot, then the fill
    reason_fill fill;
};

// In the order of certlib_why, from no_crl on.
inline constexpr unknown_reason unknown_reasons[] = {
    {certlib_why::no_crl, "no-crl", N_("no stored CRL covers it"), reason_fill::none},
    {certlib_why::refuted, "crl-refuted",
     N_("its CRL (slot %s) does not verify with its issuer's certificates"), reason_fill::none},
    {certlib_why::no_crl_sign, "crl-sign-missing",
     N_("its CRL (slot %s) verifies only with a certificate whose key usage does not allow signing CRLs"),
     reason_fill::none},
    {certlib_why::ahead, "crl-not-yet-valid", N_("its CRL (slot %s) is not valid before %s"),
     reason_fill::this_update},
    {certlib_why::unverifiable, "crl-unverifiable",
     N_("its CRL (slot %s) cannot be verified: no certificate of its issuer is in the store"),
     reason_fill::none},
    {certlib_why::expired, "crl-expired", N_("its CRL (slot %s) expired at %s"),
     reason_fill::next_update},
    {certlib_why::broken, "crl-entry-unreadable",
     N_("its CRL (slot %s) has an entry that does not read"), reason_fill::none},
    {certlib_why::critical, "crl-critical-extension",
     N_("its CRL (slot %s) has a critical extension that is not processed: %s"),
     reason_fill::oid},
    {certlib_why::entry_critical, "crl-critical-entry-extension",
     N_("its CRL (slot %s) has an entry with a critical extension that is not processed: %s"),
     reason_fill::oid},
    {certlib_why::signer_revoked, "crl-signer-revoked",
     N_("its CRL (slot %s) is signed by %s, which is revoked"), reason_fill::signer},
    {certlib_why::signer_unknown, "crl-signer-unknown",
     N_("its CRL (slot %s) is signed by %s, whose own status is unknown"), reason_fill::signer},
    {certlib_why::reasons, "reasons-uncovered",
     N_("its usable CRLs (slot %s among them) do not cover %s"), reason_fill::reasons},
    {certlib_why::not_a_ca, "issuer-not-ca",
     N_("the certificates of its issuer in the store may not issue certificates"),
     reason_fill::none},
};

// The input of -i holds no certificate that can be read.
inline constexpr unknown_reason no_certificate_reason = {
    certlib_why::none, "no-certificate", N_("no certificate can be read from it"),
    reason_fill::none};

// The row of a reason other than none.
constexpr const unknown_reason &unknown_reason_of(certlib_why why)
{
    return unknown_reasons[static_cast<size_t>(why) - 1];
}

// Each row stands where its reason's number says.
static_assert([] {
    for (size_t i = 0; i < std::size(unknown_reasons); i++)
        if (static_cast<size_t>(unknown_reasons[i].why) != i + 1)
            return false;
    return static_cast<size_t>(certlib_why::not_a_ca) == std::size(unknown_reasons);
}());
