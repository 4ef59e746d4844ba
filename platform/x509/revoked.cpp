// Revoked entries of a CRL, one at a time, in the CRL's own order.
#include <variant>

#include <openssl/err.h>

#include "platform/values/der.h"
#include "platform/x509/internal.h"
#include "platform/x509/x509.hpp"

namespace {

// Every field of the cursor that describes an entry, cleared.
void clear(xtk_x509_revoked &cursor)
{
    cursor.entry = nullptr;
    cursor.owned.reset();
    cursor.next = nullptr;
    cursor.fast = false;
    cursor.extensions.reset();
    cursor.hold_code.clear();
}

// Nothing in the toolkit looks entries up by serial number, the one thing
// that makes libcrypto sort this stack in place; so it keeps the order of
// the encoding.
xtk_x509_revoked *select_whole(xtk_x509_revoked &cursor,
                               const xtk::whole_crl &whole, int index)
{
    STACK_OF(X509_REVOKED) *entries = X509_CRL_get_REVOKED(whole.decoded.get());
    if (entries == nullptr || index >= sk_X509_REVOKED_num(entries))
        return nullptr;
    clear(cursor);
    cursor.index = index;
    cursor.entry = sk_X509_REVOKED_value(entries, index);
    return &cursor;
}

xtk_x509_revoked *select_in_place(xtk_x509_revoked &cursor,
                                  const xtk::in_place_crl &in_place,
                                  const unsigned char *p)
{
    if (p == nullptr || p >= in_place.entries_end)
        return nullptr;
    xtk::read_entry_at(cursor, p, in_place.entries_end);
    return &cursor;
}

bool decoded(const xtk_x509_revoked *entry)
{
    return entry != nullptr && (entry->fast || entry->entry != nullptr);
}

void clear_critical(int *critical)
{
    if (critical != nullptr)
        *critical = 0;
}

// A getter's answers: the extension absent or not decoded (only a decoding
// leaves errors to clear: most entries have none of their extensions, and
// clearing costs a lookup of the thread's queue), or found.
int not_found(const xtk::ext_value &value, int *critical)
{
    if (value.present)
        ERR_clear_error();
    clear_critical(critical);
    return 1;
}

int found(const xtk::ext_value &value, int *critical)
{
    if (critical != nullptr)
        *critical = value.critical;
    return 0;
}

// The first extension of the NID and whether any such one is critical,
// from libcrypto's entry or from the view's field.
xtk::ext_value value_of(const xtk_x509_revoked *entry, int nid,
                        xtk::ext_value xtk::entry_view::*in_view)
{
    if (entry == nullptr)
        return {};
    if (entry->fast)
        return entry->view.*in_view;
    if (entry->entry == nullptr)
        return {};
    int critical = 0;
    X509_EXTENSION *extension = xtk::find_extension(
        X509_REVOKED_get0_extensions(entry->entry), nid, &critical);
    const ASN1_OCTET_STRING *data =
        extension == nullptr ? nullptr : X509_EXTENSION_get_data(extension);
    if (data == nullptr || ASN1_STRING_length(data) < 0)
        return {};
    return {ASN1_STRING_get0_data(data),
            static_cast<size_t>(ASN1_STRING_length(data)), true,
            critical != 0};
}

// The value as one element of the tag, nothing after it.
bool read_whole_value(const xtk::ext_value &value, unsigned char tag,
                      xtk::der::tlv &out)
{
    const unsigned char *p = value.bytes;
    const unsigned char *end = value.bytes + value.length;
    return xtk::der::read(p, end, tag, out) && p == end;
}

// CRLReason ::= ENUMERATED; a small code takes one byte, read here as
// libcrypto would read it.
bool reason_code(const xtk::ext_value &value, int64_t *code)
{
    xtk::der::tlv element;
    const unsigned char *magnitude = nullptr;
    size_t size = 0;
    if (read_whole_value(value, xtk::der::tag::enumerated, element) &&
        element.length == 1 &&
        xtk::der::magnitude(element, magnitude, size)) {
        *code = magnitude[0];
        return true;
    }
    const auto decoded_value = xtk::decode_bytes<xtk::asn1_enumerated_ptr>(
        value.bytes, value.length, d2i_ASN1_ENUMERATED);
    return decoded_value &&
           ASN1_ENUMERATED_get_int64(code, decoded_value.get()) == 1;
}

bool generalized_time(const xtk::ext_value &value, xtk_ber_time *time)
{
    constexpr unsigned char tag = xtk::der::tag::generalized_time;
    xtk::der::tlv element;
    if (read_whole_value(value, tag, element) &&
        xtk::der::read_time(tag, element.content, element.length,
                            &time->seconds)) {
        time->set = 1;
        return true;
    }
    const auto decoded_value =
        xtk::decode_bytes<xtk::asn1_generalizedtime_ptr>(
            value.bytes, value.length, d2i_ASN1_GENERALIZEDTIME);
    return decoded_value && xtk::time_from_asn1(decoded_value.get(), time);
}

} // namespace

namespace xtk {

bool read_entry_at(xtk_x509_revoked &cursor, const unsigned char *p,
                   const unsigned char *end)
{
    clear(cursor);
    const unsigned char *q = p;
    der::tlv entry;
    if (der::read(q, end, der::tag::sequence, entry) &&
        read_entry(entry.content, entry.length, cursor.view)) {
        cursor.fast = true;
        cursor.next = q;
        return true;
    }
    // libcrypto reads the entry as it would inside the whole list, where it
    // may take all that is left of it, and says where it ends.
    q = p;
    cursor.owned.reset(d2i_X509_REVOKED(nullptr, &q, end - p));
    if (!cursor.owned) {
        ERR_clear_error();
        return false;
    }
    cursor.entry = cursor.owned.get();
    cursor.next = q;
    return true;
}

} // namespace xtk

namespace xtk {

xtk_x509_revoked *first_entry(xtk_x509_crl *crl, xtk_x509_revoked &cursor)
{
    if (crl == nullptr)
        return nullptr;
    cursor.crl = crl;
    if (const auto *in_place = std::get_if<in_place_crl>(&crl->reading))
        return select_in_place(cursor, *in_place, in_place->entries);
    if (const auto *whole = std::get_if<whole_crl>(&crl->reading))
        return select_whole(cursor, *whole, 0);
    return nullptr;
}

xtk_x509_revoked *next_entry(xtk_x509_revoked &cursor)
{
    if (!decoded(&cursor))
        return nullptr;
    const xtk_x509_crl *crl = cursor.crl;
    if (const auto *in_place = std::get_if<in_place_crl>(&crl->reading))
        return select_in_place(cursor, *in_place, cursor.next);
    if (const auto *whole = std::get_if<whole_crl>(&crl->reading))
        return select_whole(cursor, *whole, cursor.index + 1);
    return nullptr;
}

} // namespace xtk

xtk_x509_revoked *xtk_x509_crl_get_revoked(xtk_x509_crl *crl)
{
    return crl == nullptr ? nullptr : xtk::first_entry(crl, crl->entry);
}

xtk_x509_revoked *xtk_x509_revoked_get_next(xtk_x509_revoked *entry)
{
    return entry == nullptr ? nullptr : xtk::next_entry(*entry);
}

int xtk_x509_revoked_get_serial_number(xtk_x509_revoked *entry,
                                       xtk_mprz *integer)
{
    if (entry != nullptr && entry->fast) {
        xtk_mprz_set_bytes(integer, {entry->view.serial, entry->view.serial_length},
                           false);
        // A size of 0 for a value that is not zero: no memory.
        return integer->size > 0 || entry->view.serial_length <= 1;
    }
    const ASN1_INTEGER *serial =
        decoded(entry) ? X509_REVOKED_get0_serialNumber(entry->entry)
                       : nullptr;
    return xtk::mprz_set_asn1_integer(integer, serial);
}

int xtk_x509_revoked_get_revocation_date(xtk_x509_revoked *entry,
                                         xtk_ber_time *time)
{
    if (entry != nullptr && entry->fast) {
        time->set = 1;
        time->seconds = entry->view.revocation;
        return 1;
    }
    const ASN1_TIME *date = decoded(entry)
                                ? X509_REVOKED_get0_revocationDate(entry->entry)
                                : nullptr;
    return xtk::time_from_asn1(date, time);
}

int xtk_x509_revoked_get_reason_code(xtk_x509_revoked *entry, int *flags,
                                     int *critical)
{
    *flags = 0;
    const xtk::ext_value value =
        value_of(entry, NID_crl_reason, &xtk::entry_view::reason);
    int64_t code = 0;
    if (!value.present || !reason_code(value, &code))
        return not_found(value, critical);
    *flags = xtk::reason_flags(code);
    return found(value, critical);
}

int xtk_x509_revoked_get_hold_instruction_code(xtk_x509_revoked *entry,
                                               const char **oid,
                                               int *critical)
{
    // Never null: callers compare the text.
    *oid = "";
    const xtk::ext_value value =
        value_of(entry, NID_hold_instruction_code, &xtk::entry_view::hold);
    const auto object =
        value.present ? xtk::decode_bytes<xtk::asn1_object_ptr>(
                            value.bytes, value.length, d2i_ASN1_OBJECT)
                      : xtk::asn1_object_ptr();
    if (!object)
        return not_found(value, critical);
    entry->hold_code = xtk::oid_text(object.get());
    *oid = entry->hold_code.c_str();
    return found(value, critical);
}

int xtk_x509_revoked_get_invalidity_date(xtk_x509_revoked *entry,
                                         xtk_ber_time *time, int *critical)
{
    *time = xtk_ber_time{};
    const xtk::ext_value value =
        value_of(entry, NID_invalidity_date, &xtk::entry_view::invalidity);
    if (!value.present || !generalized_time(value, time)) {
        *time = xtk_ber_time{};
        return not_found(value, critical);
    }
    return found(value, critical);
}

namespace {

// The names of the entry's certificate issuer extension; present tells
// whether the entry has one at all, decoded or not.
xtk::general_names_ptr certificate_issuer_names(xtk_x509_revoked *entry, bool &present)
{
    const xtk::ext_value value = value_of(
        entry, NID_certificate_issuer, &xtk::entry_view::certificate_issuer);
    present = value.present;
    if (!value.present)
        return {};
    auto names = xtk::decode_bytes<xtk::general_names_ptr>(value.bytes, value.length,
                                                           d2i_GENERAL_NAMES);
    ERR_clear_error();
    return names;
}

} // namespace

std::optional<std::string> xtk_x509_revoked_certificate_issuer(xtk_x509_revoked *entry)
{
    bool present = false;
    const xtk::general_names_ptr names = certificate_issuer_names(entry, present);
    if (!names)
        return std::nullopt;
    // The issuer is a directory name (RFC 5280, 5.3.3); another kind is
    // shown when it names none.
    std::optional<std::string> text;
    for (int i = 0; i < sk_GENERAL_NAME_num(names.get()); ++i) {
        const GENERAL_NAME *name = sk_GENERAL_NAME_value(names.get(), i);
        if (name->type == GEN_DIRNAME)
            return xtk::general_name_text(name);
        if (!text)
            text = xtk::general_name_text(name);
    }
    return text;
}

std::optional<std::string> xtk_x509_revoked_certificate_issuer_form(xtk_x509_revoked *entry,
                                                                    bool *present)
{
    const xtk::general_names_ptr names = certificate_issuer_names(entry, *present);
    if (!names)
        return std::nullopt;
    for (int i = 0; i < sk_GENERAL_NAME_num(names.get()); ++i) {
        const GENERAL_NAME *name = sk_GENERAL_NAME_value(names.get(), i);
        if (name->type == GEN_DIRNAME)
            return xtk::name_form(name->d.directoryName);
    }
    return std::nullopt;
}

namespace {

// Apart, so that the common case stays a few instructions.
[[gnu::noinline]] const xtk::ext_summary *libcrypto_summary(xtk_x509_revoked *entry)
{
    if (!decoded(entry))
        return nullptr;
    if (!entry->extensions)
        entry->extensions =
            xtk::summarise_extensions(X509_REVOKED_get0_extensions(entry->entry));
    return &*entry->extensions;
}

const xtk::ext_summary *summary_of(xtk_x509_revoked *entry)
{
    if (entry != nullptr && entry->fast)
        return &entry->view.extensions;
    return libcrypto_summary(entry);
}

} // namespace

int xtk_x509_revoked_ext_available(xtk_x509_revoked *entry, int number,
                                   int *critical)
{
    const xtk::ext_summary *summary = summary_of(entry);
    if (summary == nullptr) {
        clear_critical(critical);
        return 0;
    }
    return xtk::summary_available(*summary, number, critical);
}

xtk_ext_numbers xtk_x509_revoked_ext_numbers(xtk_x509_revoked *entry)
{
    const xtk::ext_summary *summary = summary_of(entry);
    if (summary == nullptr)
        return {0, 0};
    return xtk::summary_numbers(*summary);
}
