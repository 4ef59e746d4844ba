#include <optional>
#include <string_view>

#include "platform/xtk.hpp"
#include "report/available.h"
#include "report/iprintf.h"
#include "report/report.h"
#include "runtime/fatal.h"

// Indexed directly by the XTK_EXT_ numbers, so the order must follow that enum: 19,
// XTK_EXT_CRL_NUMBER, gives "CRL number". The null entry at 24 lies beyond what get_ext hands out.
const char *const ext_table[25] = {
    "authority key identifier",
    "subject key identifier",
    "key usage",
    "private key usage period",
    "certificate policies",
    "policy mappings",
    "subject alternative names",
    "issuer alternative names",
    "subject directory attributes",
    "basic constraints",
    "name constraints",
    "policy constraints",
    "private internet extensions",
    "authority information access",
    "CRL distribution points",
    "extended key usage",
    "CRL reason code",
    "hold instruction code",
    "invalidity date",
    "CRL number",
    "issuing distribution point",
    "delta CRL indicator",
    "certificate issuer",
    "unknown",
    nullptr,
};

namespace {

void dump_critical(int critical)
{
    if (critical)
        iprintf("#I[CRITICAL]#i\n");
}

} // namespace

int dump_crl(xtk_x509_crl *crl)
{
    xtk_integer number;

    iprintf("CRL = #I\n");
    const char *issuer = nullptr;
    if (!xtk_x509_crl_get_issuer_name(crl, &issuer)) {
        iprintf("#I[error]#i\n");
        iprintf("#i");
        // Only the "CRL" level is open here, so a single #i balances it; the full path needs two.
        return 1;
    }
    iprintf("IssuerName = ");
    dump_name(issuer);

    xtk_ber_time this_update{};
    xtk_ber_time next_update{};
    if (!xtk_x509_crl_get_update_times(crl, &this_update, &next_update)) {
        iprintf("#I[error]#i\n");
        iprintf("#i");
        return 1;
    }
    if (xtk_ber_time_available(&this_update)) {
        dump_time("ThisUpdate = ", &this_update);
    }
    if (xtk_ber_time_available(&next_update)) {
        dump_time("NextUpdate = ", &next_update);
    }

    // This level stays open past dump_crl_ext, so the decoded values and the revoked entries are
    // nested in it too.
    iprintf("Extensions = #I\n");
    dump_crl_ext(crl);

    int critical = 0;
    if (xtk_x509_crl_ext_available(crl, XTK_EXT_ISSUER_ALT_NAME, &critical)) {
        iprintf("IssuerAltNames = \n");
        // The names belong to the CRL and are not released here.
        xtk_general_name *list = nullptr;
        xtk_x509_crl_get_issuer_alternative_names(crl, &list, &critical);
        // A critical extension that shows no value gets no mark.
        if (dump_names(list) == 1)
            dump_critical(critical);
    }
    if (xtk_x509_crl_ext_available(crl, XTK_EXT_CRL_NUMBER, &critical)) {
        xtk_x509_crl_get_crl_number(crl, number.get(), &critical);
        dump_number("CRLNumber = ", number.get());
        dump_critical(critical);
    }
    if (xtk_x509_crl_ext_available(crl, XTK_EXT_DELTA_CRL_INDICATOR, &critical)) {
        // Reuses the integer of the CRL number; the getter clears it on failure, so the earlier
        // value cannot show up under this label.
        xtk_x509_crl_get_delta_crl_indicator(crl, number.get(), &critical);
        dump_number("DeltaCRLIndicator = ", number.get());
        dump_critical(critical);
    }

    // A failing list has printed its own "[error]" line.
    int result = dump_revoked(xtk_x509_crl_get_revoked(crl)) == 0 ? 0 : 1;

    // Held until the next report begins, which then starts where this one did.
    iprintf("#i#i");
    return result;
}

int dump_crl_ext(xtk_x509_crl *crl)
{
    dump_available(xtk_x509_crl_ext_numbers(crl));
    return 0;
}

const char *get_ext(int number)
{
    // XTK_EXT_UNKNOWN is the highest valid index, 23.
    if (number < 0 || number > XTK_EXT_UNKNOWN)
        return "failure";
    return ext_table[number];
}

int dump_time(const char *label, const xtk_ber_time *time)
{
    // The formatter takes a span of exactly this size. An unset time would leave an empty text,
    // which is why dump_crl tests each time first.
    char text[XTK_TIME_TEXT_SIZE];
    xtk_ber_time_format(time, text);
    iprint_line(label, text);
    return 0;
}

int dump_number(const char *label, const xtk_mprz *integer)
{
    // The report prints every integer in base 16.
    iprint_line(label, xtk_mprz_hex_text(integer).view());
    return 0;
}

void dump_name(const char *text) { iprintf("#I<%s>#i\n", text); }
