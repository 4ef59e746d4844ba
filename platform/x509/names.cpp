// Distinguished-name texts, attribute lookup and the escaping of texts.
#include <cstring>
#include <strings.h>

#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/values/der.h"
#include "platform/x509/escape.h"
#include "platform/x509/internal.h"

namespace xtk {

namespace {

// Length of the valid UTF-8 sequence at p (RFC 3629: no overlong forms, no
// surrogates, nothing above U+10FFFF), or 0.
size_t utf8_sequence(const unsigned char *p, size_t n)
{
    const unsigned char c = p[0];
    auto tail = [&](size_t i) { return i < n && (p[i] & 0xC0) == 0x80; };
    if (c >= 0xC2 && c <= 0xDF)
        return tail(1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        if (n < 2)
            return 0;
        const unsigned char lo = c == 0xE0 ? 0xA0 : 0x80;
        const unsigned char hi = c == 0xED ? 0x9F : 0xBF;
        if (p[1] < lo || p[1] > hi)
            return 0;
        return tail(2) ? 3 : 0;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (n < 2)
            return 0;
        const unsigned char lo = c == 0xF0 ? 0x90 : 0x80;
        const unsigned char hi = c == 0xF4 ? 0x8F : 0xBF;
        if (p[1] < lo || p[1] > hi)
            return 0;
        return tail(2) && tail(3) ? 4 : 0;
    }
    return 0;
}

void append_hex(std::string &out, unsigned char c)
{
    static const char digits[] = "0123456789ABCDEF";
    out += '\\';
    out += digits[c >> 4];
    out += digits[c & 15];
}

// Characters that change the direction of the text around them or that
// show nothing: they let a name look like another one (U+200B-U+200F,
// U+2028-U+202E, U+2066-U+2069, U+FEFF).
bool is_format_character(const unsigned char *p, size_t length)
{
    if (length != 3)
        return false;
    if (p[0] == 0xE2 && p[1] == 0x80)
        return (p[2] >= 0x8B && p[2] <= 0x8F) || (p[2] >= 0xA8 && p[2] <= 0xAE);
    if (p[0] == 0xE2 && p[1] == 0x81)
        return p[2] >= 0xA6 && p[2] <= 0xA9;
    return p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF;
}

bool is_dn_special(unsigned char c)
{
    return c == ',' || c == '+' || c == '"' || c == '\\' || c == '<' ||
           c == '>' || c == ';';
}

// String types whose bytes are characters one to one; ASCII among them
// needs no conversion.
bool is_single_byte_type(int type)
{
    switch (type) {
    case V_ASN1_PRINTABLESTRING:
    case V_ASN1_IA5STRING:
    case V_ASN1_T61STRING:
    case V_ASN1_VISIBLESTRING:
    case V_ASN1_NUMERICSTRING:
        return true;
    default:
        return false;
    }
}

// The value as UTF-8 where the library can convert it, else its own bytes
// (which the escaping then shows byte by byte where they are not UTF-8).
void append_value(std::string &out, const ASN1_STRING *value)
{
    const std::string_view raw = string_bytes(value);
    const int type = ASN1_STRING_type(value);
    if (type == V_ASN1_UTF8STRING ||
        (is_single_byte_type(type) && is_ascii(raw))) {
        append_escaped(out, raw, escape_mode::dn_value);
        return;
    }
    unsigned char *converted = nullptr;
    const int length = ASN1_STRING_to_UTF8(&converted, value);
    const openssl_bytes owner(converted);
    if (length < 0 || converted == nullptr) {
        append_escaped(out, raw, escape_mode::dn_value);
        return;
    }
    append_escaped(out,
                   {reinterpret_cast<const char *>(converted),
                    static_cast<size_t>(length)},
                   escape_mode::dn_value);
}

void append_type(std::string &out, const ASN1_OBJECT *object)
{
    const int nid = OBJ_obj2nid(object);
    const char *name = nid == NID_undef ? nullptr : OBJ_nid2sn(nid);
    if (name != nullptr)
        out += name;
    else
        out += oid_text(object);
}

std::string value_text(const X509_NAME_ENTRY *entry)
{
    std::string text;
    append_value(text, X509_NAME_ENTRY_get_data(entry));
    return text;
}

// The key is the object's short or long name, in any case.
bool nid_named(int nid, const char *key)
{
    const char *sn = OBJ_nid2sn(nid);
    const char *ln = OBJ_nid2ln(nid);
    return (sn != nullptr && strcasecmp(key, sn) == 0) ||
           (ln != nullptr && strcasecmp(key, ln) == 0);
}

bool names_type(const char *key, const ASN1_OBJECT *object)
{
    const int nid = OBJ_obj2nid(object);
    return (nid != NID_undef && nid_named(nid, key)) || oid_text(object) == key;
}

// What an attribute lookup's key names.  Exact short names, long names and
// registered OIDs resolve at once; the rest (other case, unregistered OIDs)
// by each entry's own type.
class key_match {
public:
    explicit key_match(const char *key) : key_(key), nid_(OBJ_txt2nid(key)) {}

    bool matches(const ASN1_OBJECT *object) const
    {
        return nid_ != NID_undef ? OBJ_obj2nid(object) == nid_
                                 : names_type(key_, object);
    }

    // The content of the OID that the key resolved to, which is the content
    // of every entry type that matches it; empty when that is not known.
    std::string_view oid() const
    {
        const ASN1_OBJECT *object =
            nid_ == NID_undef ? nullptr : OBJ_nid2obj(nid_);
        const size_t length = object == nullptr ? 0 : OBJ_length(object);
        if (length == 0)
            return {};
        return {reinterpret_cast<const char *>(OBJ_get0_data(object)), length};
    }

    // The answer of a lookup that no callback ended: -1 when the key names
    // nothing that could ever match.
    int end(bool matched) const
    {
        return nid_ == NID_undef && !matched && !known_type(key_) ? -1 : 0;
    }

private:
    const char *key_;
    int nid_;
};

// Each AttributeTypeAndValue of a Name's RDNs in order (RFC 5280 section
// 4.1.2.4); false unless all of it is in the DER the reader takes and every
// entry starts with its OID.
bool name_entries(std::span<const unsigned char> name,
                  std::vector<der::tlv> &entries)
{
    const unsigned char *p = name.data();
    const unsigned char *const end = p + name.size();
    der::tlv sequence;
    if (!der::read(p, end, der::tag::sequence, sequence) || p != end)
        return false;
    p = sequence.content;
    while (p < sequence.end()) {
        der::tlv rdn;
        if (!der::read(p, sequence.end(), der::tag::set, rdn))
            return false;
        const unsigned char *q = rdn.content;
        while (q < rdn.end()) {
            der::tlv entry, type;
            if (!der::read(q, rdn.end(), der::tag::sequence, entry))
                return false;
            const unsigned char *r = entry.content;
            if (!der::read(r, entry.end(), der::tag::oid, type))
                return false;
            entries.push_back(entry);
        }
    }
    return true;
}

// True when the entry's type has that OID content.
bool same_oid(const der::tlv &entry, std::string_view oid)
{
    const unsigned char *p = entry.content;
    der::tlv type;
    return der::read(p, entry.end(), der::tag::oid, type) &&
           type.length == oid.size() &&
           std::memcmp(type.content, oid.data(), oid.size()) == 0;
}

} // namespace

bool known_type(const char *key)
{
    const int end = OBJ_new_nid(0);
    for (int nid = 1; nid < end; ++nid)
        if (nid_named(nid, key))
            return true;
    return false;
}

void append_escaped(std::string &out, std::string_view bytes,
                    escape_mode mode)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    const size_t n = bytes.size();
    const bool dn = mode == escape_mode::dn_value;
    size_t i = 0;
    while (i < n) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            if (c < 0x20 || c == 0x7F || (!dn && c == '\\')) {
                append_hex(out, c);
            } else if (dn && (is_dn_special(c) || (c == '#' && i == 0) ||
                              (c == ' ' && (i == 0 || i == n - 1)))) {
                out += '\\';
                out += static_cast<char>(c);
            } else {
                out += static_cast<char>(c);
            }
            ++i;
            continue;
        }
        const size_t length = utf8_sequence(p + i, n - i);
        if (length == 0) {
            append_hex(out, c);
            ++i;
        } else if ((c == 0xC2 && p[i + 1] <= 0x9F) ||
                   is_format_character(p + i, length)) {
            for (size_t k = 0; k < length; ++k)
                append_hex(out, p[i + k]);
            i += length;
        } else {
            out.append(reinterpret_cast<const char *>(p + i), length);
            i += length;
        }
    }
}

std::string escaped(std::string_view bytes, escape_mode mode)
{
    std::string out;
    out.reserve(bytes.size());
    append_escaped(out, bytes, mode);
    return out;
}

std::string oid_text(const ASN1_OBJECT *object)
{
    char small[80];
    const int length = OBJ_obj2txt(small, sizeof small, object, 1);
    if (length < 0)
        return "UNKNOWN";
    if (static_cast<size_t>(length) < sizeof small)
        return small;
    std::string text(static_cast<size_t>(length) + 1, '\0');
    OBJ_obj2txt(text.data(), length + 1, object, 1);
    text.resize(static_cast<size_t>(length));
    return text;
}

// RFC 4514 section 2, but the RDNs stay in their encoded order (country
// first, as people read issuer names) and are joined by ", "; the values
// of one multi-valued RDN by "+".
std::string name_text(const X509_NAME *name)
{
    std::string text;
    const int count = X509_NAME_entry_count(name);
    int previous_set = -1;
    for (int i = 0; i < count; ++i) {
        const X509_NAME_ENTRY *entry = X509_NAME_get_entry(name, i);
        const int set = X509_NAME_ENTRY_set(entry);
        if (i > 0)
            text += set == previous_set ? "+" : ", ";
        previous_set = set;
        append_type(text, X509_NAME_ENTRY_get_object(entry));
        text += '=';
        append_value(text, X509_NAME_ENTRY_get_data(entry));
    }
    return text;
}

int name_attributes(const X509_NAME *name, const char *key,
                    xtk_attribute_cb found, void *arg)
{
    if (name == nullptr || key == nullptr || *key == '\0')
        return -1;
    const key_match wanted(key);
    bool matched = false;
    const int count = X509_NAME_entry_count(name);
    for (int i = 0; i < count; ++i) {
        const X509_NAME_ENTRY *entry = X509_NAME_get_entry(name, i);
        if (!wanted.matches(X509_NAME_ENTRY_get_object(entry)))
            continue;
        matched = true;
        if (found != nullptr && found(value_text(entry).c_str(), arg))
            return 1;
    }
    return wanted.end(matched);
}

std::optional<int> der_name_attributes(std::span<const unsigned char> name,
                                       const char *key,
                                       xtk_attribute_cb found, void *arg)
{
    if (key == nullptr || *key == '\0')
        return -1;
    std::vector<der::tlv> entries;
    if (!name_entries(name, entries))
        return std::nullopt;
    const key_match wanted(key);
    const std::string_view oid = wanted.oid();
    bool matched = false;
    for (const der::tlv &encoded : entries) {
        // An entry whose OID is another cannot match: it is not decoded.
        if (!oid.empty() && !same_oid(encoded, oid))
            continue;
        const auto entry = decode_bytes<name_entry_ptr>(
            encoded.start, encoded.size(), d2i_X509_NAME_ENTRY);
        // The caller's name decoded whole, so its entries do alone.
        if (!entry)
            return 0;
        if (!wanted.matches(X509_NAME_ENTRY_get_object(entry.get())))
            continue;
        matched = true;
        if (found != nullptr && found(value_text(entry.get()).c_str(), arg))
            return 1;
    }
    return wanted.end(matched);
}

} // namespace xtk
