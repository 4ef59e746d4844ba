/*
 * Answers all the serials gathered in a Wanted from a single pass over the CRL's entries. Each
 * entry's serial, joined by walk_key with the issuer in force when the CRL is indirect, is looked
 * up among them, and only a hit has its date and reason read. A serial or a wanted entry that does
 * not read ends the pass with broken set; listings found before it stay.
 */
#include "platform/store/crl_walk.h"

#include "platform/x509/x509.hpp"
#include "platform/xtk.hpp"

namespace certlib {

namespace {

// Fills l from the entry; false when its date does not read.
bool read_listing(xtk_x509_revoked *r, certlib_listing &l)
{
    if (!xtk_x509_revoked_get_revocation_date(r, &l.date))
        return false;
    int flags = 0, critical = 0;
    // Reason and invalidity date are optional: an entry without them is still a listing.
    if (xtk_x509_revoked_get_reason_code(r, &flags, &critical) == 0)
        l.reason = flags;
    xtk_x509_revoked_get_invalidity_date(r, &l.invalidity, &critical);
    return true;
}

} // namespace

std::string walk_key(bool indirect, std::string_view issuer, std::string_view serial)
{
    if (!indirect)
        return std::string(serial);
    std::string key(issuer);
    // The NUL keeps the parts apart: issuer "ab" with serial "1" must not match issuer "a" with
    // serial "b1".
    key += '\0';
    key += serial;
    return key;
}

void walk(const crl_entry &crl, Wanted &wanted)
{
    if (wanted.walked)
        return;
    // Set before the pass, so that one cut short is not begun again.
    wanted.walked = true;
    const bool indirect = xtk_x509_crl_idp(crl.crl).indirect;
    // Entries belong to the CRL's issuer until an entry names another
    // (RFC 5280, 5.3.3); one that names no directory name belongs to no
    // certificate's issuer.
    std::string issuer = indirect ? xtk_x509_crl_issuer_form(crl.crl).value_or("") : "";
    bool issuer_known = true;
    xtk_integer serial;
    xtk_entry_iterator entries(crl.crl);
    std::string key;
    while (xtk_x509_revoked *r = entries.next()) {
        if (!xtk_x509_revoked_get_serial_number(r, serial.get())) {
            wanted.broken = true;
            return;
        }
        // Ahead of the lookup, so that an entry nobody asked about counts too.
        if (!wanted.entry_critical)
            wanted.entry_critical = xtk_x509_revoked_unprocessed_critical(r);
        if (indirect) {
            bool present = false;
            std::optional<std::string> named =
                xtk_x509_revoked_certificate_issuer_form(r, &present);
            if (present) {
                issuer_known = named.has_value();
                if (named)
                    issuer = std::move(*named);
            }
            // Later entries that name no issuer are skipped as well, until one names a readable
            // issuer.
            if (!issuer_known)
                continue;
        }
        const xtk_mprz_hex_text hex(serial.get());
        std::string_view looked_up = hex.view();
        if (indirect) {
            key = walk_key(indirect, issuer, hex.view());
            looked_up = key;
        }
        auto found = wanted.serials.find(looked_up);
        if (found == wanted.serials.end())
            continue;
        certlib_listing l;
        if (!read_listing(r, l)) {
            wanted.broken = true;
            return;
        }
        std::optional<certlib_listing> &kept = found->second.listed;
        // On equal weight the earlier entry stays.
        if (!kept || listing_weight(l) > listing_weight(*kept))
            kept = l;
    }
}

} // namespace certlib
