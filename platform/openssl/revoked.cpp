// Revoked entries of a CRL, one at a time, in the CRL's own order.
#include "platform/openssl/internal.h"

namespace {

// Nothing in the toolkit looks entries up by serial number, the one thing
// that makes libcrypto sort this stack in place; so it keeps the order of
// the encoding.
STACK_OF(X509_REVOKED) *entries_of(xtk_x509_crl *crl)
{
    return crl == nullptr || !crl->crl ? nullptr
                                       : X509_CRL_get_REVOKED(crl->crl.get());
}

// Moves the CRL's one cursor to the given index, so a pointer handed out earlier now describes the
// new entry. Past the end it returns null and leaves the cursor where it was. The cursor's crl
// field is not touched here, yet the step to the next entry depends on it.
xtk_x509_revoked *select(xtk_x509_crl *crl, int index)
{
    STACK_OF(X509_REVOKED) *entries = entries_of(crl);
    // Index 0 of an empty list ends here as well.
    if (entries == nullptr || index >= sk_X509_REVOKED_num(entries))
        return nullptr;
    xtk_x509_revoked &cursor = crl->entry;
    cursor.index = index;
    cursor.entry = sk_X509_REVOKED_value(entries, index);
    // Both values were worked out for the previous entry. A summary left in place would make the
    // availability check answer for the wrong entry.
    cursor.extensions.reset();
    cursor.hold_code.clear();
    return &cursor;
}

const STACK_OF(X509_EXTENSION) *extensions_of(const xtk_x509_revoked *entry)
{
    return entry == nullptr || entry->entry == nullptr
               ? nullptr
               : X509_REVOKED_get0_extensions(entry->entry);
}

void clear_critical(int *critical)
{
    if (critical != nullptr)
        *critical = 0;
}

} // namespace

// Restarts the walk on the shared cursor, so two walks over one CRL through this function disturb
// each other.
xtk_x509_revoked *xtk_x509_crl_get_revoked(xtk_x509_crl *crl)
{
    return select(crl, 0);
}

xtk_x509_revoked *xtk_x509_revoked_get_next(xtk_x509_revoked *entry)
{
    if (entry == nullptr || entry->entry == nullptr)
        return nullptr;
    // The position is read from the entry itself: from index 4 of a list of 5 this asks for index
    // 5 and gets null.
    return select(entry->crl, entry->index + 1);
}

int xtk_x509_revoked_get_serial_number(xtk_x509_revoked *entry,
                                       xtk_mprz *integer)
{
    const ASN1_INTEGER *serial =
        entry == nullptr || entry->entry == nullptr
            ? nullptr
            : X509_REVOKED_get0_serialNumber(entry->entry);
    // A missing entry arrives as a null serial number, and the helper's answer to it is passed on.
    return xtk::mprz_set_asn1_integer(integer, serial);
}

int xtk_x509_revoked_get_revocation_date(xtk_x509_revoked *entry,
                                         xtk_ber_time *time)
{
    const ASN1_TIME *date = entry == nullptr || entry->entry == nullptr
                                ? nullptr
                                : X509_REVOKED_get0_revocationDate(entry->entry);
    // The helper's true becomes 1, so 1 means success here, while the extension getters below
    // return 0 for success.
    return xtk::time_from_asn1(date, time);
}

// Returns 0 when the extension is there and decodes. Otherwise returns 1 with no flags and not
// critical, so a caller cannot tell an absent extension from an unreadable one.
int xtk_x509_revoked_get_reason_code(xtk_x509_revoked *entry, int *flags,
                                     int *critical)
{
    *flags = 0;
    // Held back in a local, so that criticality is reported only together with a value that
    // decoded.
    int any_critical = 0;
    X509_EXTENSION *extension =
        xtk::find_extension(extensions_of(entry), NID_crl_reason, &any_critical);
    const auto value =
        extension == nullptr
            ? xtk::asn1_enumerated_ptr()
            : xtk::decode_value<xtk::asn1_enumerated_ptr>(extension,
                                                          d2i_ASN1_ENUMERATED);
    int64_t code = 0;
    // A value that is no single whole encoding is null by now; the conversion also fails for a
    // number that does not fit 64 bits.
    if (!value || ASN1_ENUMERATED_get_int64(&code, value.get()) != 1) {
        clear_critical(critical);
        return 1;
    }
    *flags = xtk::reason_flags(code);
    if (critical != nullptr)
        *critical = any_critical;
    return 0;
}

int xtk_x509_revoked_get_hold_instruction_code(xtk_x509_revoked *entry,
                                               const char **oid,
                                               int *critical)
{
    // Never null: callers compare the text.
    *oid = "";
    int any_critical = 0;
    X509_EXTENSION *extension = xtk::find_extension(
        extensions_of(entry), NID_hold_instruction_code, &any_critical);
    const auto value =
        extension == nullptr
            ? xtk::asn1_object_ptr()
            : xtk::decode_value<xtk::asn1_object_ptr>(extension,
                                                      d2i_ASN1_OBJECT);
    if (!value) {
        clear_critical(critical);
        return 1;
    }
    // The decoded object is freed on return, so the text is kept in the cursor. The pointer given
    // out holds until the cursor moves on or this function is called again for it. A decoded value
    // implies an entry with extensions, so entry is not null here.
    entry->hold_code = xtk::oid_text(value.get());
    *oid = entry->hold_code.c_str();
    if (critical != nullptr)
        *critical = any_critical;
    return 0;
}

int xtk_x509_revoked_get_invalidity_date(xtk_x509_revoked *entry,
                                         xtk_ber_time *time, int *critical)
{
    *time = xtk_ber_time{};
    int any_critical = 0;
    X509_EXTENSION *extension = xtk::find_extension(
        extensions_of(entry), NID_invalidity_date, &any_critical);
    const auto value =
        extension == nullptr
            ? xtk::asn1_generalizedtime_ptr()
            : xtk::decode_value<xtk::asn1_generalizedtime_ptr>(
                  extension, d2i_ASN1_GENERALIZEDTIME);
    // A time that decodes but does not read leaves the output as it was, which is the blank value
    // set at the top.
    if (!value || !xtk::time_from_asn1(value.get(), time)) {
        clear_critical(critical);
        return 1;
    }
    if (critical != nullptr)
        *critical = any_critical;
    return 0;
}

int xtk_x509_revoked_ext_available(xtk_x509_revoked *entry, int number,
                                   int *critical)
{
    if (entry == nullptr || entry->entry == nullptr) {
        clear_critical(critical);
        return 0;
    }
    // Summarised at the first question about an entry and reused for later ones, until the cursor
    // moves.
    if (!entry->extensions)
        entry->extensions = xtk::summarise_extensions(extensions_of(entry));
    return xtk::summary_available(*entry->extensions, number, critical);
}
