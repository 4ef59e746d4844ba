// Names in the form that X.509 name comparison judges them by (RFC 5280,
// 7.1): the canonical encoding that libcrypto's X509_NAME_cmp compares,
// written in a layout of our own.  Equality of forms is what counts; the
// bytes are never shown or stored.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "platform/openssl/internal.h"
#include "platform/openssl/values.h"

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
    for (int shift = 24; shift >= 0; shift -= 8)
        out += static_cast<char>((length >> shift) & 0xff);
}

void append_counted(std::string &out, std::string_view bytes)
{
    append_length(out, bytes.size());
    out += bytes;
}

// Outer white space dropped, each inner run of it one blank, ASCII letters
// in lower case; bytes of other characters stay as they are.
std::string folded(std::string_view utf8)
{
    auto space = [](char c) { return is_c_space(static_cast<unsigned char>(c)); };
    while (!utf8.empty() && space(utf8.front()))
        utf8.remove_prefix(1);
    while (!utf8.empty() && space(utf8.back()))
        utf8.remove_suffix(1);
    std::string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size(); ++i) {
        const char c = utf8[i];
        if (space(c)) {
            out += ' ';
            while (i + 1 < utf8.size() && space(utf8[i + 1]))
                ++i;
        } else if (c >= 'A' && c <= 'Z') {
            out += static_cast<char>(c - 'A' + 'a');
        } else {
            out += c;
        }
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

std::optional<std::string> name_form(const X509_NAME *name)
{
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
