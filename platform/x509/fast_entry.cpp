// Revoked entries of the usual shape, read straight from their DER: a
// positive serial number, a revocation date of the fixed forms and the entry
// extensions of RFC 5280 section 5.3.  Every entry of another shape goes to
// libcrypto, so this reader only ever takes what libcrypto takes, and reads
// it as libcrypto does.
#include "platform/values/der.h"
#include "platform/x509/internal.h"

namespace xtk {

namespace {

// The extensions this reader knows by their encoded OIDs, 2.5.29.21, 23,
// 24 and 29; every other one sends its entry to libcrypto.
int known_extension(const der::tlv &oid)
{
    switch (der::id_ce_arc(oid)) {
    case 21:
        return XTK_EXT_REASON_CODE;
    case 23:
        return XTK_EXT_HOLD_INSTRUCTION_CODE;
    case 24:
        return XTK_EXT_INVALIDITY_DATE;
    case 29:
        return XTK_EXT_CERTIFICATE_ISSUER;
    default:
        return -1;
    }
}

ext_value *value_slot(entry_view &view, int number)
{
    switch (number) {
    case XTK_EXT_REASON_CODE:
        return &view.reason;
    case XTK_EXT_HOLD_INSTRUCTION_CODE:
        return &view.hold;
    case XTK_EXT_INVALIDITY_DATE:
        return &view.invalidity;
    case XTK_EXT_CERTIFICATE_ISSUER:
        return &view.certificate_issuer;
    default:
        return nullptr;
    }
}

// Extension ::= SEQUENCE { extnID, critical BOOLEAN DEFAULT FALSE,
// extnValue OCTET STRING }.  libcrypto takes an explicit FALSE too.
bool read_extension(const der::tlv &extension, entry_view &view)
{
    const unsigned char *p = extension.content;
    const unsigned char *end = extension.end();
    der::tlv oid, flag, value;
    if (!der::read(p, end, der::tag::oid, oid))
        return false;
    bool critical = false;
    if (p < end && *p == der::tag::boolean) {
        if (!der::read(p, end, flag) || flag.length != 1 ||
            (flag.content[0] != der::boolean_false &&
             flag.content[0] != der::boolean_true))
            return false;
        critical = flag.content[0] != 0;
    }
    if (!der::read(p, end, der::tag::octet_string, value) || p != end)
        return false;
    const int number = known_extension(oid);
    if (number < 0)
        return false;
    const uint32_t bit = 1u << number;
    view.extensions.present |= bit;
    if (critical)
        view.extensions.critical |= bit;
    // As find_extension: the first value, and critical if any one is.
    if (ext_value *slot = value_slot(view, number)) {
        if (!slot->present) {
            slot->present = true;
            slot->bytes = value.content;
            slot->length = value.length;
        }
        slot->critical = slot->critical || critical;
    }
    return true;
}

} // namespace

bool read_entry(const unsigned char *content, size_t length,
                entry_view &out)
{
    const unsigned char *p = content;
    const unsigned char *end = content + length;
    der::tlv serial, date, extensions, extension;
    // A negative serial number goes to libcrypto, and so does a padded one,
    // which it refuses.
    if (!der::read(p, end, der::tag::integer, serial) ||
        !der::magnitude(serial, out.serial, out.serial_length))
        return false;
    if (!der::read_time_element(p, end, date) ||
        !der::read_time(date.tag, date.content, date.length, &out.revocation, out.dates))
        return false;
    out.extensions = {};
    // Each cleared on its own: a chain of copies reads back the bytes just
    // stored, which stalls on every entry.
    out.reason = {};
    out.hold = {};
    out.invalidity = {};
    out.certificate_issuer = {};
    if (p == end)
        return true;
    if (!der::read(p, end, der::tag::sequence, extensions) || p != end)
        return false;
    for (p = extensions.content; p < extensions.end();)
        if (!der::read(p, extensions.end(), der::tag::sequence, extension) ||
            !read_extension(extension, out))
            return false;
    return true;
}

} // namespace xtk
