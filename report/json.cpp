// The listing for scripts: one JSON object per CRL and line.  The writer
// streams into the printer's sink, so a CRL of a million entries is never
// held as a document.
#include <array>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/x509/x509.hpp"
#include "report/json_writer.h"
#include "report/printer.h"
#include "report/report.h"
#include "runtime/fatal.h"

namespace {

// Big integers as text, since JSON numbers lose digits past 2^53.
void integer_value(json_writer &w, const xtk_mprz *integer, int base)
{
    xtk_text_ptr text(xtk_mprz_get_str_compat(nullptr, base, integer));
    if (!text)
        no_memory();
    w.String(text.get());
}

} // namespace

void json_value::text_or_null(json_writer &w, const char *text)
{
    if (text)
        w.String(text);
    else
        w.Null();
}

void json_value::time_of(json_writer &w, const xtk_ber_time &time)
{
    char *text = nullptr;
    if (!xtk_ber_time_available(&time) || xtk_ber_time_to_string(&time, &text) != 0) {
        w.Null();
        return;
    }
    xtk_text_ptr owned(text);
    w.String(text);
}

void json_value::crl_integer(json_writer &w, int (*get)(xtk_x509_crl *, xtk_mprz *, int *),
                             xtk_x509_crl *crl)
{
    xtk_integer value;
    int critical = 0;
    if (get(crl, value.get(), &critical) != 0)
        w.Null();
    else
        integer_value(w, value.get(), 10);
}

namespace {

using Writer = json_writer;
using json_value::crl_integer;
using json_value::text_or_null;
using json_value::time_of;

void texts_or_null(Writer &w, bool present, const std::vector<std::string> &texts)
{
    if (!present) {
        w.Null();
        return;
    }
    w.StartArray();
    for (const std::string &t : texts)
        w.String(t.data(), static_cast<rapidjson::SizeType>(t.size()));
    w.EndArray();
}

void write_hex(Writer &w, const unsigned char *bytes, size_t count)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * count);
    for (size_t i = 0; i < count; i++) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    w.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
}

// The scope of the CRL as its issuing distribution point and authority
// key identifier tell it.
void scope_fields(Writer &w, xtk_x509_crl *crl, const xtk_crl_idp &idp)
{
    w.Key("aki");
    if (const std::optional<std::string> aki = xtk_x509_crl_authority_key_id(crl))
        write_hex(w, reinterpret_cast<const unsigned char *>(aki->data()), aki->size());
    else
        w.Null();
    w.Key("idp");
    texts_or_null(w, idp.names_points, idp.texts);
    w.Key("idp_only");
    text_or_null(w, idp.only_user        ? "user"
                    : idp.only_ca        ? "ca"
                    : idp.only_attribute ? "attribute"
                                         : nullptr);
    w.Key("idp_reasons");
    if (idp.reasons) {
        w.StartArray();
        for (const char *name : reason_names_of(*idp.reasons))
            w.String(name);
        w.EndArray();
    } else {
        w.Null();
    }
    w.Key("indirect");
    w.Bool(idp.indirect);
}

// An entry's texts, read once for either way of writing it.
struct entry_texts {
    std::string_view serial;
    std::array<char, XTK_TIME_TEXT_SIZE> date, invalidity;
    std::string_view date_text, invalidity_text;  // empty where unset
    const char *reason = nullptr;
    const char *hold = nullptr;
};

// What the walk over the entries keeps from one to the next.
struct entry_walk {
    xtk_integer serial;
    xtk_time_texts times;
    // In the printer's reference mode the writer writes every entry and
    // the times come from the one-time formatter, so that both ways are
    // held equal.
    bool reference = false;

    std::string_view time_text(const xtk_ber_time &time,
                               std::array<char, XTK_TIME_TEXT_SIZE> &room)
    {
        if (!reference)
            return times.format(time, room);
        return xtk_ber_time_format(&time, room) ? std::string_view(room.data())
                                                : std::string_view();
    }
};

// Text that the writer would copy as it stands: printable ASCII but the
// quote and the backslash.
bool needs_no_escape(std::string_view text)
{
    for (const char c : text)
        if (c < 0x20 || c > 0x7e || c == '"' || c == '\\')
            return false;
    return true;
}

// The entry's bytes laid out at out, which has room for them all.
class entry_bytes {
public:
    explicit entry_bytes(char *out) : start_(out), at_(out) {}
    void put(std::string_view text)
    {
        std::memcpy(at_, text.data(), text.size());
        at_ += text.size();
    }
    void put_text_or_null(std::string_view text, bool present)
    {
        if (!present) {
            put("null");
            return;
        }
        *at_++ = '"';
        put(text);
        *at_++ = '"';
    }
    size_t length() const { return static_cast<size_t>(at_ - start_); }

private:
    char *start_;
    char *at_;
};

constexpr std::string_view serial_key = "{\"serial\":\"";
constexpr std::string_view date_key = "\",\"date\":\"";
constexpr std::string_view reason_key = "\",\"reason\":";
constexpr std::string_view invalidity_key = ",\"invalidity_date\":";
constexpr std::string_view hold_key = ",\"hold\":";
constexpr std::string_view issuer_tail = ",\"certificate_issuer\":null}";

// The entry as the writer would write it, straight into the sink in one
// piece of its room: the report of a large CRL is mostly entries, and the
// writer handles a text byte by byte.  Only for an entry of a CRL that is
// not indirect, whose texts need no escape and fit the room; false, with
// nothing written, for any other.  The serial's digits, its sign, the
// times and the reason's name need no escape: only the hold's text may.
bool write_plain_entry(Writer &w, sink &out, const entry_texts &t)
{
    const std::string_view reason = t.reason ? t.reason : "";
    const std::string_view hold = t.hold ? t.hold : "";
    // Each text with its quotes, or null.
    const size_t length = serial_key.size() + t.serial.size() + date_key.size() +
                          t.date_text.size() + reason_key.size() + reason.size() + 2 +
                          invalidity_key.size() + t.invalidity_text.size() + 2 +
                          hold_key.size() + hold.size() + 2 + issuer_tail.size();
    if (length >= sink::line_room || !needs_no_escape(hold))
        return false;
    // The writer puts the separator before the object and counts it.
    w.RawValue("", 0, rapidjson::kObjectType);
    entry_bytes e(out.line());
    e.put(serial_key);
    e.put(t.serial);
    e.put(date_key);
    e.put(t.date_text);
    e.put(reason_key);
    e.put_text_or_null(reason, t.reason != nullptr);
    e.put(invalidity_key);
    e.put_text_or_null(t.invalidity_text, !t.invalidity_text.empty());
    e.put(hold_key);
    e.put_text_or_null(hold, t.hold != nullptr);
    e.put(issuer_tail);
    out.end_piece(e.length());
    return true;
}

// False when the entry does not decode.  certificate_issuer is the issuer
// of the entries before it in an indirect CRL, the CRL's own at first
// (RFC 5280, 5.3.3); null in any other CRL.
bool revoked_entry(Writer &w, printer &p, entry_walk &walk, xtk_x509_revoked *entry,
                   std::optional<std::string> *certificate_issuer)
{
    xtk_ber_time date{};
    if (!xtk_x509_revoked_get_serial_number(entry, walk.serial.get()) ||
        !xtk_x509_revoked_get_revocation_date(entry, &date))
        return false;
    entry_texts t;
    const xtk_mprz_hex_text serial_hex(walk.serial.get());
    t.serial = serial_hex.view();
    t.date_text = walk.time_text(date, t.date);
    const bool dated = !t.date_text.empty();
    int flags = 0, critical = 0;
    if (xtk_x509_revoked_get_reason_code(entry, &flags, &critical) == 0)
        t.reason = reason_name(flags);
    xtk_ber_time invalidity{};
    xtk_x509_revoked_get_invalidity_date(entry, &invalidity, &critical);
    t.invalidity_text = walk.time_text(invalidity, t.invalidity);
    if (xtk_x509_revoked_get_hold_instruction_code(entry, &t.hold, &critical) != 0)
        t.hold = nullptr;
    if (!certificate_issuer && dated && !walk.reference && write_plain_entry(w, p.out(), t))
        return true;

    w.StartObject();
    w.Key("serial");
    w.String(t.serial.data(), static_cast<rapidjson::SizeType>(t.serial.size()));
    w.Key("date");
    text_or_null(w, dated ? t.date.data() : nullptr);
    w.Key("reason");
    text_or_null(w, t.reason);
    w.Key("invalidity_date");
    text_or_null(w, t.invalidity_text.empty() ? nullptr : t.invalidity.data());
    w.Key("hold");
    text_or_null(w, t.hold);
    w.Key("certificate_issuer");
    if (certificate_issuer) {
        if (std::optional<std::string> named = xtk_x509_revoked_certificate_issuer(entry))
            *certificate_issuer = std::move(named);
        text_or_null(w, certificate_issuer->has_value() ? (*certificate_issuer)->c_str()
                                                        : nullptr);
    } else {
        w.Null();
    }
    w.EndObject();
    return true;
}

} // namespace

void print_crl_json(const crl_entry *e, const certlib_standing *standing,
                    bool revoked)
{
    sink_stream out(ipf_printer);
    Writer w(out);
    xtk_x509_crl *crl = e->crl;

    w.StartObject();
    w.Key("slot");
    w.String(e->slot);
    w.Key("issuer");
    w.String(e->name);
    w.Key("issuer_hash");
    w.String(xtk_hash_text(xtk_x509_crl_issuer_hash(crl).value_or(0)).c_str());

    xtk_ber_time this_update{}, next_update{};
    xtk_x509_crl_get_update_times(crl, &this_update, &next_update);
    w.Key("this_update");
    time_of(w, this_update);
    w.Key("next_update");
    time_of(w, next_update);
    w.Key("crl_number");
    crl_integer(w, xtk_x509_crl_get_crl_number, crl);
    w.Key("delta_base");
    crl_integer(w, xtk_x509_crl_get_delta_crl_indicator, crl);
    const xtk_crl_idp idp = xtk_x509_crl_idp(crl);
    scope_fields(w, crl, idp);

    w.Key("verified");
    if (standing)
        w.String(certlib_verified_text(standing->verified));
    else
        w.Null();
    w.Key("superseded");
    standing ? w.Bool(standing->superseded != 0) : w.Null();
    w.Key("expired");
    standing ? w.Bool(standing->expired != 0) : w.Null();

    w.Key("sha256");
    if (const auto digest = xtk_sha256({e->data, e->datalen}))
        write_hex(w, digest->data(), digest->size());
    else
        w.Null();

    // One walk: the entries are counted as they are written.
    uint64_t count = 0;
    bool complete = true;
    std::optional<std::string> entries_issuer;
    if (idp.indirect)
        entries_issuer = e->name;
    if (revoked) {
        w.Key("revoked");
        w.StartArray();
    }
    // RFC 5280, 5.2 and 5.3: a critical extension that is not processed
    // makes the CRL unusable; the first one found is named.
    std::optional<std::string> unusable;
    if (std::optional<std::string> oid = xtk_x509_crl_unprocessed_critical(crl))
        unusable = "critical extension " + *oid + " is not processed";
    entry_walk walk;
    walk.reference = ipf_printer.referencing();
    for (xtk_x509_revoked *r = xtk_x509_crl_get_revoked(crl); r;
         r = xtk_x509_revoked_get_next(r)) {
        if (revoked && !revoked_entry(w, ipf_printer, walk, r,
                                     idp.indirect ? &entries_issuer : nullptr)) {
            complete = false;
            break;
        }
        if (!unusable)
            if (std::optional<std::string> oid = xtk_x509_revoked_unprocessed_critical(r))
                unusable = "critical entry extension " + *oid + " is not processed";
        count++;
    }
    if (revoked)
        w.EndArray();
    w.Key("entries");
    w.Uint64(count);
    w.Key("unusable");
    unusable ? w.String(unusable->c_str()) : w.Null();
    if (!complete) {
        // The text and, for scripts, its code: not translated, as no
        // report text is.
        w.Key("error");
        w.String("an entry could not be read");
        w.Key("error_code");
        w.String("entry-unreadable");
    }
    w.EndObject();
    out.end_line();
}
