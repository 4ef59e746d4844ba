// Names in the form that X.509 name comparison judges them by (RFC 5280,
// 7.1): the canonical encoding that libcrypto's X509_NAME_cmp compares,
// written in a layout of our own.  Equality of forms is what counts; the
// bytes are never shown or stored.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "platform/values/der.h"
#include "platform/values/values.h"
#include "platform/x509/internal.h"

namespace xtk {

namespace {

// The string types whose values compare as text; any other compares as
// its type and bytes.
bool compared_as_text(int type)
{
    switch (type) {
    case V_ASN1_UTF8STRING:
    case V_ASN1_BMPSTRING:
    case V_ASN1_UNIVERSALSTRING:
    case V_ASN1_PRINTABLESTRING:
    case V_ASN1_T61STRING:
    case V_ASN1_IA5STRING:
    case V_ASN1_VISIBLESTRING:
        return true;
    default:
        return false;
    }
}

void append_length(std::string &out, size_t length)
{
    const char bytes[4] = {static_cast<char>((length >> 24) & 0xff),
                           static_cast<char>((length >> 16) & 0xff),
                           static_cast<char>((length >> 8) & 0xff),
                           static_cast<char>(length & 0xff)};
    out.append(bytes, sizeof bytes);
}

void append_counted(std::string &out, std::string_view bytes)
{
    append_length(out, bytes.size());
    out += bytes;
}

// Outer white space dropped, each inner run of it one blank, ASCII letters
// in lower case; bytes of other characters stay as they are.
void append_folded(std::string &out, std::string_view utf8)
{
    auto space = [](char c) { return is_c_space(static_cast<unsigned char>(c)); };
    while (!utf8.empty() && space(utf8.front()))
        utf8.remove_prefix(1);
    while (!utf8.empty() && space(utf8.back()))
        utf8.remove_suffix(1);
    const size_t start = out.size();
    out.resize(start + utf8.size());
    char *to = out.data() + start;
    for (size_t i = 0; i < utf8.size(); ++i) {
        const char c = utf8[i];
        if (space(c)) {
            *to++ = ' ';
            while (i + 1 < utf8.size() && space(utf8[i + 1]))
                ++i;
        } else if (c >= 'A' && c <= 'Z') {
            *to++ = static_cast<char>(c - 'A' + 'a');
        } else {
            *to++ = c;
        }
    }
    out.resize(static_cast<size_t>(to - out.data()));
}

std::string folded(std::string_view utf8)
{
    std::string out;
    out.reserve(utf8.size());
    append_folded(out, utf8);
    return out;
}

// The tag of a string type whose DER bytes are the text as UTF-8 when
// they are ASCII; the one-byte tags are the types' numbers.
bool ascii_text_tag(unsigned char tag)
{
    return tag == V_ASN1_UTF8STRING || tag == V_ASN1_PRINTABLESTRING ||
           tag == V_ASN1_T61STRING || tag == V_ASN1_IA5STRING ||
           tag == V_ASN1_VISIBLESTRING;
}

void put_length(std::string &out, size_t at, size_t length)
{
    for (int i = 0; i < 4; ++i)
        out[at + i] = static_cast<char>((length >> (24 - 8 * i)) & 0xff);
}

// The form made straight from the name's DER, where each RDN holds one
// value and each value is ASCII text: most names, read without decoding.
// The same bytes as the entries' path; none sends the name there.
std::optional<std::string> form_of_der(const unsigned char *bytes, size_t length)
{
    namespace der = xtk::der;
    const unsigned char *p = bytes;
    der::tlv sequence;
    if (!der::read(p, bytes + length, der::tag::sequence, sequence) ||
        p != bytes + length)
        return std::nullopt;
    std::string out;
    out.reserve(length + 16);
    for (p = sequence.content; p < sequence.end();) {
        der::tlv set, value_pair, type, value;
        if (!der::read(p, sequence.end(), der::tag::set, set))
            return std::nullopt;
        const unsigned char *q = set.content;
        if (!der::read(q, set.end(), der::tag::sequence, value_pair) || q != set.end())
            return std::nullopt;
        q = value_pair.content;
        if (!der::read(q, value_pair.end(), der::tag::oid, type) ||
            !der::read(q, value_pair.end(), value) || q != value_pair.end())
            return std::nullopt;
        const std::string_view text(reinterpret_cast<const char *>(value.content),
                                    value.length);
        if (!ascii_text_tag(value.tag) || (value.tag != V_ASN1_UTF8STRING && !is_ascii(text)))
            return std::nullopt;
        append_length(out, 1);
        const size_t entry = out.size();
        append_length(out, 0);
        append_counted(out, {reinterpret_cast<const char *>(type.content), type.length});
        append_length(out, V_ASN1_UTF8STRING);
        const size_t folded_at = out.size();
        append_length(out, 0);
        append_folded(out, text);
        put_length(out, folded_at, out.size() - folded_at - 4);
        put_length(out, entry, out.size() - entry - 4);
    }
    return out;
}

// False when the value is not text that converts, as libcrypto's decoder
// refuses such a name.
bool append_entry(std::string &out, const X509_NAME_ENTRY *entry)
{
    const ASN1_OBJECT *type = X509_NAME_ENTRY_get_object(entry);
    const ASN1_STRING *value = X509_NAME_ENTRY_get_data(entry);
    append_counted(out, {reinterpret_cast<const char *>(OBJ_get0_data(type)),
                         OBJ_length(type)});
    const int tag = ASN1_STRING_type(value);
    if (!compared_as_text(tag)) {
        append_length(out, static_cast<size_t>(tag));
        append_counted(out, string_bytes(value));
        return true;
    }
    append_length(out, V_ASN1_UTF8STRING);
    const std::string_view raw = string_bytes(value);
    // UTF-8 as it stands, and ASCII is UTF-8 in every single-byte type.
    if (tag == V_ASN1_UTF8STRING ||
        (tag != V_ASN1_BMPSTRING && tag != V_ASN1_UNIVERSALSTRING && is_ascii(raw))) {
        append_counted(out, folded(raw));
        return true;
    }
    unsigned char *converted = nullptr;
    const int length = ASN1_STRING_to_UTF8(&converted, value);
    const openssl_bytes owner(converted);
    if (length < 0 || converted == nullptr)
        return false;
    append_counted(out, folded({reinterpret_cast<const char *>(converted),
                                static_cast<size_t>(length)}));
    return true;
}

} // namespace

std::optional<std::string> simple_name_form(std::span<const unsigned char> der)
{
    if (switches.entry_forms)
        return std::nullopt;
    return form_of_der(der.data(), der.size());
}

std::optional<std::string> name_form(const X509_NAME *name)
{
    const unsigned char *der = nullptr;
    size_t length = 0;
    if (X509_NAME_get0_der(name, &der, &length) == 1)
        if (std::optional<std::string> form = simple_name_form({der, length}))
            return form;
    std::string out;
    std::vector<std::string> rdn;
    auto close_rdn = [&] {
        // The values of one RDN are a set: their order does not count.
        std::sort(rdn.begin(), rdn.end());
        append_length(out, rdn.size());
        for (const std::string &entry : rdn)
            append_counted(out, entry);
        rdn.clear();
    };
    const int count = X509_NAME_entry_count(name);
    int set = -1;
    for (int i = 0; i < count; ++i) {
        const X509_NAME_ENTRY *entry = X509_NAME_get_entry(name, i);
        if (i > 0 && X509_NAME_ENTRY_set(entry) != set)
            close_rdn();
        set = X509_NAME_ENTRY_set(entry);
        std::string form;
        if (!append_entry(form, entry))
            return std::nullopt;
        rdn.push_back(std::move(form));
    }
    if (count > 0)
        close_rdn();
    return out;
}

} // namespace xtk
