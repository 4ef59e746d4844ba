/*
 * Answers the report's X.509 calls from plain fields that a test has set; it decodes nothing and
 * checks no signature. Extension getters share one helper that fills, clears or leaves alone the
 * outputs and returns 0 for success, whereas the calls that read an issuer, a time, a serial
 * number or a popped name return 1 for success. Texts and records are handed out as pointers into
 * the test's own objects, which must outlive their use. Fetching the alternative names rebuilds
 * the record list with its cursors, and fetching the revoked entries links them, so each fetch has
 * to come before the pop or next calls that walk its result.
 */
#include "tests/report_double/toolkit_double.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>

using report_double::getter;

namespace {

bool critical_of(const report_double::extensions &present, int number)
{
    // A number missing from the map counts as not critical, so a getter set to work on an
    // extension the test never listed still succeeds, with flag 0.
    auto found = present.find(number);
    return found != present.end() && found->second;
}

// A getter's answer: 0 after fill() when it works; otherwise 1, after
// clear() and a cleared flag unless it fails without writing anything.
template <typename Fill, typename Clear>
int answer(getter how, const report_double::extensions &present, int number,
           int *critical, Fill fill, Clear clear)
{
    if (how == getter::works) {
        fill();
        *critical = critical_of(present, number);
        return 0;
    }
    // A silent failure passes both branches: a caller that reads its variables after result 1 then
    // sees its own earlier contents.
    if (how == getter::fails) {
        clear();
        *critical = 0;
    }
    return 1;
}

int ext_available(const report_double::extensions &present, int number,
                  int *critical)
{
    // Looks at the map alone, not at the getter's mode, so an extension can be reported as present
    // here while its getter fails. The flag is written either way, as 0 for an absent number.
    auto found = present.find(number);
    *critical = found != present.end() && found->second;
    return found != present.end();
}

xtk_ext_numbers ext_numbers(const report_double::extensions &present)
{
    // Bit n stands for extension number n: with 1 critical and 3 not, present is binary 1010 and
    // critical is 0010. The critical bits are thus a subset of the present ones.
    xtk_ext_numbers numbers{0, 0};
    for (const auto &[number, critical] : present) {
        // A number outside 0 to XTK_EXT_UNKNOWN gets no bit, though ext_available still finds it.
        // Shifting by a negative count would be undefined.
        if (number < 0 || number > XTK_EXT_UNKNOWN)
            continue;
        numbers.present |= 1u << number;
        if (critical)
            numbers.critical |= 1u << number;
    }
    return numbers;
}

void set_integer(xtk_mprz *integer, const report_double::bytes &value)
{
    xtk_mprz_set_bytes(integer, value, false);
}

void clear_integer(xtk_mprz *integer) { xtk_mprz_set_bytes(integer, {}, false); }

// The enumerators index xtk_name_list_state::cursor, which has six places; a further family needs
// a wider array.
enum family { ip, dns, uri, email, rid, dn };

// The next name of the type after the family's cursor; at the end the
// cursor starts again from the front, as the toolkit's does.
const xtk_general_name *pop(xtk_general_name *list, family which, int32_t type)
{
    // The getter hands out a null list when the CRL has no names, and every pop then simply
    // reports the end.
    if (!list)
        return nullptr;
    // Every record leads to the same shared state, so the walk goes on from the cursor, whichever
    // record of the list the caller passes.
    xtk_name_list_state *state = list->list;
    // A reference, so that the position lasts from call to call. With records dns a, email b, dns
    // c, the dns pops give a (cursor 1), c (cursor 3), then null with the cursor back at 0; the
    // email cursor has not moved meanwhile.
    size_t &cursor = state->cursor[which];
    for (; cursor < state->records.size(); ++cursor) {
        if (state->records[cursor].type == type)
            return &state->records[cursor++];
    }
    cursor = 0;
    return nullptr;
}

int pop_text(xtk_general_name *list, family which, int32_t type, const char **text)
{
    // The text ends in a zero byte because the value comes from a std::string's c_str(). At the
    // end of the list the caller's pointer is left as it was.
    const xtk_general_name *name = pop(list, which, type);
    if (!name)
        return 0;
    *text = reinterpret_cast<const char *>(name->value);
    return 1;
}

// The double's standard-name lookup.
const xtk_key_type rsa_type{1};
const xtk_key_type dsa_type{2};
const xtk_key_type ec_type{3};
// The records and the key types they point to have static storage, so what the lookup returns
// stays valid for the whole run.
const xtk_oid_record oid_records[] = {
    {"1.2.840.113549.1.1.1", "RSA", report_double::rsa_name, &rsa_type},
    {"1.2.840.10040.4.1", "DSA", report_double::dsa_name, &dsa_type},
    {"1.2.840.10045.2.1", "EC", report_double::ec_name, &ec_type},
};

} // namespace

// ---- CRLs ------------------------------------------------------------------

xtk_x509_crl *xtk_x509_crl_allocate() { return new xtk_x509_crl; }

// The double decodes nothing: tests build their objects field by field.
int xtk_x509_crl_decode(const unsigned char *, size_t, xtk_x509_crl *) { return 1; }

bool xtk_x509_crl_decode_in_place(std::span<const unsigned char>, xtk_x509_crl *,
                                  const xtk_decode_options &)
{
    return false;
}

// Pairs with the new in xtk_x509_crl_allocate; a CRL that a test holds by value must not come
// here.
void xtk_x509_crl_free(xtk_x509_crl *crl) { delete crl; }

int xtk_x509_crl_get_issuer_name(xtk_x509_crl *crl, const char **text)
{
    if (!crl->issuer)
        return 0;
    *text = crl->issuer->c_str();
    return 1;
}

int xtk_x509_crl_get_update_times(xtk_x509_crl *crl, xtk_ber_time *this_update,
                                  xtk_ber_time *next_update)
{
    // One switch governs both times. An unset next update does not fail the call: it is copied in
    // its zero-initialised form.
    if (!crl->times_readable)
        return 0;
    *this_update = crl->this_update;
    *next_update = crl->next_update;
    return 1;
}

int xtk_x509_crl_get_issuer_alternative_names(xtk_x509_crl *crl,
                                              xtk_general_name **list,
                                              int *critical)
{
    return answer(
        crl->alt_names_getter, crl->extensions, XTK_EXT_ISSUER_ALT_NAME, critical,
        [&] {
            xtk_name_list_state &state = crl->names;
            // Starting from an empty state puts all cursors back to the front, and ends the life
            // of records handed out by an earlier fetch.
            state = xtk_name_list_state{};
            // The vector gets its full size before any address is taken: growing it inside the
            // loop could move the records and leave the next links dangling.
            state.records.resize(crl->alt_names.size());
            for (size_t i = 0; i < crl->alt_names.size(); ++i) {
                const report_double::name &from = crl->alt_names[i];
                xtk_general_name &to = state.records[i];
                to.next = i + 1 < crl->alt_names.size() ? &state.records[i + 1] : nullptr;
                to.type = from.type;
                // This points into the CRL itself, and the value below into its alt_names, so
                // copying the CRL or changing the names calls for a new fetch.
                to.list = &state;
                to.value = reinterpret_cast<const unsigned char *>(from.value.c_str());
                to.value_len = from.value.size();
            }
            *list = state.records.empty() ? nullptr : &state.records[0];
        },
        [&] { *list = nullptr; });
}

int xtk_x509_crl_get_crl_number(xtk_x509_crl *crl, xtk_mprz *integer, int *critical)
{
    // The number and its critical flag come from separate fields: a test that wants the flag set
    // must also list the extension in the map.
    return answer(
        crl->crl_number_getter, crl->extensions, XTK_EXT_CRL_NUMBER, critical,
        [&] { set_integer(integer, crl->crl_number); }, [&] { clear_integer(integer); });
}

int xtk_x509_crl_get_delta_crl_indicator(xtk_x509_crl *crl, xtk_mprz *integer,
                                         int *critical)
{
    return answer(
        crl->delta_getter, crl->extensions, XTK_EXT_DELTA_CRL_INDICATOR, critical,
        [&] { set_integer(integer, crl->delta_crl_indicator); },
        [&] { clear_integer(integer); });
}

int xtk_x509_crl_ext_available(xtk_x509_crl *crl, int number, int *critical)
{
    return ext_available(crl->extensions, number, critical);
}

xtk_ext_numbers xtk_x509_crl_ext_numbers(xtk_x509_crl *crl)
{
    return ext_numbers(crl->extensions);
}

bool xtk_x509_crl_verify(xtk_x509_crl *, const xtk_x509_cert *) { return false; }

std::optional<unsigned long> xtk_x509_crl_issuer_hash(xtk_x509_crl *) { return std::nullopt; }

bool xtk_x509_crl_issuer_attributes(xtk_x509_crl *, const char *, xtk_attribute_cb,
                                    void *)
{
    return false;
}

// ---- Revoked entries -------------------------------------------------------

xtk_x509_revoked *xtk_x509_crl_get_revoked(xtk_x509_crl *crl)
{
    // Links are rebuilt on each fetch, since growing or copying the vector leaves old next
    // pointers aimed at other storage. Before the first fetch next is null and a walk would stop
    // after one entry.
    std::vector<xtk_x509_revoked> &entries = crl->entries;
    for (size_t i = 0; i < entries.size(); ++i)
        entries[i].next = i + 1 < entries.size() ? &entries[i + 1] : nullptr;
    return entries.empty() ? nullptr : &entries[0];
}

xtk_x509_revoked *xtk_x509_revoked_get_next(xtk_x509_revoked *entry) { return entry->next; }

int xtk_x509_revoked_get_serial_number(xtk_x509_revoked *entry, xtk_mprz *integer)
{
    if (!entry->serial)
        return 0;
    set_integer(integer, *entry->serial);
    return 1;
}

int xtk_x509_revoked_get_revocation_date(xtk_x509_revoked *entry, xtk_ber_time *time)
{
    if (!entry->revocation_date)
        return 0;
    *time = *entry->revocation_date;
    return 1;
}

int xtk_x509_revoked_get_reason_code(xtk_x509_revoked *entry, int *flags, int *critical)
{
    // A cleared value is 0 as well, so only the result tells a failure from flags that are really
    // 0.
    return answer(
        entry->reason_getter, entry->extensions, XTK_EXT_REASON_CODE, critical,
        [&] { *flags = entry->reason_flags; }, [&] { *flags = 0; });
}

int xtk_x509_revoked_get_hold_instruction_code(xtk_x509_revoked *entry, const char **oid,
                                               int *critical)
{
    // Success gives a non-null pointer even when hold_oid is empty; null comes only from a failure
    // that clears.
    return answer(
        entry->hold_getter, entry->extensions, XTK_EXT_HOLD_INSTRUCTION_CODE, critical,
        [&] { *oid = entry->hold_oid.c_str(); }, [&] { *oid = nullptr; });
}

int xtk_x509_revoked_get_invalidity_date(xtk_x509_revoked *entry, xtk_ber_time *time,
                                         int *critical)
{
    return answer(
        entry->invalidity_getter, entry->extensions, XTK_EXT_INVALIDITY_DATE, critical,
        [&] { *time = entry->invalidity_date; }, [&] { *time = xtk_ber_time{}; });
}

int xtk_x509_revoked_ext_available(xtk_x509_revoked *entry, int number, int *critical)
{
    return ext_available(entry->extensions, number, critical);
}

xtk_ext_numbers xtk_x509_revoked_ext_numbers(xtk_x509_revoked *entry)
{
    return ext_numbers(entry->extensions);
}

// ---- General names ---------------------------------------------------------

int xtk_x509_name_pop_ip(xtk_general_name *list, const unsigned char **bytes, size_t *count)
{
    // Address bytes may contain zeros, so the length goes out with the pointer instead of a
    // terminated text.
    const xtk_general_name *name = pop(list, ip, XTK_GN_IP);
    if (!name)
        return 0;
    *bytes = name->value;
    *count = name->value_len;
    return 1;
}

int xtk_x509_name_pop_dns(xtk_general_name *list, const char **text)
{
    return pop_text(list, dns, XTK_GN_DNS, text);
}

int xtk_x509_name_pop_uri(xtk_general_name *list, const char **text)
{
    return pop_text(list, uri, XTK_GN_URI, text);
}

int xtk_x509_name_pop_email(xtk_general_name *list, const char **text)
{
    return pop_text(list, email, XTK_GN_EMAIL, text);
}

int xtk_x509_name_pop_rid(xtk_general_name *list, const char **text)
{
    return pop_text(list, rid, XTK_GN_RID, text);
}

int xtk_x509_name_pop_directory_name(xtk_general_name *list, const char **text)
{
    return pop_text(list, dn, XTK_GN_DIRNAME, text);
}

// ---- Public keys -----------------------------------------------------------

// Tests build their keys; the double decodes none and frees none.
xtk_public_key_ptr xtk_public_key_decode(std::span<const unsigned char>) { return nullptr; }

void xtk_public_key_free(xtk_public_key *) {}

const xtk_pk_algorithm *xtk_x509_public_key_algorithm(const xtk_public_key *key)
{
    return key->algorithm;
}

const xtk_oid_record *xtk_oid_find_by_std_name_of_type(const char *name, int oid_class)
{
    // Only class 0 is served, and names must match exactly, case included. "gost2001" matches no
    // record and gives null.
    if (oid_class != 0 || !name)
        return nullptr;
    for (const xtk_oid_record &record : oid_records) {
        if (std::strcmp(record.std_name, name) == 0)
            return &record;
    }
    return nullptr;
}

int xtk_public_key_get_info(const xtk_public_key *key, int code, ...)
{
    va_list ap;
    // The arguments alternate between a code and an integer pointer, up to XTK_PKINFO_END; without
    // that end mark the loop would read past the last argument.
    va_start(ap, code);
    int result = 0;
    for (; code != XTK_PKINFO_END; code = va_arg(ap, int)) {
        auto *integer = va_arg(ap, xtk_mprz *);
        // If a test lists a code twice, the first value wins.
        auto found = std::find_if(key->info.begin(), key->info.end(),
                                  [&](const auto &held) { return held.first == code; });
        // Leaves by break, not return, so that va_end still runs. Asked for N and E while holding
        // only N, the call returns 1 with N already filled.
        if (found == key->info.end()) {
            result = 1;
            break;
        }
        set_integer(integer, found->second);
    }
    va_end(ap);
    return result;
}
