// General-names lists and their pop operations.
#include "platform/x509/escape.h"
#include "platform/x509/internal.h"
#include "platform/x509/x509.hpp"

namespace xtk {

namespace {

// One cursor per pop operation.
enum pop_kind : size_t { pop_ip, pop_dns, pop_uri, pop_email, pop_rid, pop_dn };

// Kinds that libcrypto may report beyond those listed fall back to XTK_GN_OTHER, so every record
// gets a type.
int32_t type_code(int type)
{
    switch (type) {
    case GEN_OTHERNAME:
        return XTK_GN_OTHER;
    case GEN_EMAIL:
        return XTK_GN_EMAIL;
    case GEN_DNS:
        return XTK_GN_DNS;
    case GEN_X400:
        return XTK_GN_X400;
    case GEN_DIRNAME:
        return XTK_GN_DIRNAME;
    case GEN_EDIPARTY:
        return XTK_GN_EDI;
    case GEN_URI:
        return XTK_GN_URI;
    case GEN_IPADD:
        return XTK_GN_IP;
    case GEN_RID:
        return XTK_GN_RID;
    default:
        return XTK_GN_OTHER;
    }
}

// Gives the bytes a record will point to, with their count in *length. Kinds without a case here,
// such as otherName, yield an empty value and length 0, yet still get a record in the list.
std::string value_of(const GENERAL_NAME *name, size_t *length)
{
    std::string value;
    switch (name->type) {
    case GEN_EMAIL:
    case GEN_DNS:
    case GEN_URI:
        // The length counts the escaped text, not the original. A zero byte turns into the three
        // characters \00, so a reader of the C string does not stop early at it.
        value = escaped(string_bytes(name->d.ia5), escape_mode::ia5);
        break;
    case GEN_DIRNAME:
        value = name_text(name->d.directoryName);
        break;
    case GEN_RID:
        value = oid_text(name->d.registeredID);
        break;
    case GEN_IPADD:
        // Addresses stay raw bytes, unescaped. The length is taken before padding: a two-byte
        // address reports 2 although four bytes can be read.
        value = string_bytes(name->d.iPAddress);
        *length = value.size();
        // Readers print four bytes of every address; a short one reads
        // zeros instead of whatever follows it.
        if (value.size() < 4)
            value.resize(4, '\0');
        // Returns here because the assignment after the switch would replace the true length with
        // the padded one.
        return value;
    default:
        break;
    }
    *length = value.size();
    return value;
}

// Resumes where the last pop of this kind stopped. For the types DNS, IP, DNS, successive DNS pops
// give record 0, record 2, null, and then record 0 again.
const xtk_general_name *pop(xtk_general_name *list, pop_kind kind,
                            int32_t type)
{
    if (list == nullptr || list->list == nullptr)
        return nullptr;
    // The cursors belong to the whole list, so any of its records may be passed; the search does
    // not start at the one given.
    xtk_name_list_state &state = *list->list;
    size_t &cursor = state.cursor[kind];
    for (; cursor < state.names.size(); ++cursor)
        if (state.names[cursor].type == type)
            return &state.names[cursor++];
    // At the end the cursor starts again, so the list can be shown again.
    cursor = 0;
    return nullptr;
}

// Leaves *text untouched when it returns 0. The text belongs to the list and lasts only as long as
// it does.
int pop_text(xtk_general_name *list, pop_kind kind, int32_t type,
             const char **text)
{
    const xtk_general_name *name = pop(list, kind, type);
    if (name == nullptr)
        return 0;
    *text = reinterpret_cast<const char *>(name->value);
    return 1;
}

} // namespace

// A null input gives null too, so callers need only one test for having no names.
name_list make_name_list(const GENERAL_NAMES *names)
{
    const int count = names == nullptr ? 0 : sk_GENERAL_NAME_num(names);
    if (count <= 0)
        return nullptr;
    auto list = std::make_unique<xtk_name_list_state>();
    const auto n = static_cast<size_t>(count);
    // Both vectors get their final size first: the records point into them.
    list->names.resize(n);
    list->values.resize(n);
    for (size_t i = 0; i < n; ++i) {
        const GENERAL_NAME *name =
            sk_GENERAL_NAME_value(names, static_cast<int>(i));
        xtk_general_name &record = list->names[i];
        // A reference, not a copy: record.value must point into the string stored in the list.
        // Short strings keep their characters inside the string object itself, so moving that
        // object would leave the pointer dangling.
        std::string &value = list->values[i];
        value = value_of(name, &record.value_len);
        record.next = i + 1 < n ? &list->names[i + 1] : nullptr;
        record.type = type_code(name->type);
        record.list = list.get();
        record.value = reinterpret_cast<const unsigned char *>(value.c_str());
    }
    // Only ownership moves to the caller; the state stays at its address, which keeps record.list,
    // record.next and record.value valid.
    return list;
}

// The head is borrowed from the list, and null stands for no names.
xtk_general_name *name_list_head(xtk_name_list_state *list)
{
    return list == nullptr ? nullptr : list->names.data();
}

// Needed before a fresh walk when an earlier one may have stopped partway, since pop resets a
// cursor only on reaching the end.
void name_list_rewind(xtk_name_list_state *list)
{
    if (list == nullptr)
        return;
    for (size_t &cursor : list->cursor)
        cursor = 0;
}

} // namespace xtk

// *count can be below 4 for a malformed address, even though four bytes are readable. Both outputs
// are left alone when 0 is returned.
int xtk_x509_name_pop_ip(xtk_general_name *list, const unsigned char **bytes,
                         size_t *count)
{
    const xtk_general_name *name = xtk::pop(list, xtk::pop_ip, XTK_GN_IP);
    if (name == nullptr)
        return 0;
    *bytes = name->value;
    *count = name->value_len;
    return 1;
}

// Has a cursor of its own, as each pop operation does, so DNS and URI pops can be interleaved
// without skipping names.
int xtk_x509_name_pop_dns(xtk_general_name *list, const char **text)
{
    return xtk::pop_text(list, xtk::pop_dns, XTK_GN_DNS, text);
}

int xtk_x509_name_pop_uri(xtk_general_name *list, const char **text)
{
    return xtk::pop_text(list, xtk::pop_uri, XTK_GN_URI, text);
}

int xtk_x509_name_pop_email(xtk_general_name *list, const char **text)
{
    return xtk::pop_text(list, xtk::pop_email, XTK_GN_EMAIL, text);
}

int xtk_x509_name_pop_rid(xtk_general_name *list, const char **text)
{
    return xtk::pop_text(list, xtk::pop_rid, XTK_GN_RID, text);
}

int xtk_x509_name_pop_directory_name(xtk_general_name *list,
                                     const char **text)
{
    return xtk::pop_text(list, xtk::pop_dn, XTK_GN_DIRNAME, text);
}

// A view into the list's storage, using the recorded length, so the zeros added to a short address
// are not included.
std::span<const unsigned char> xtk_general_name_value(const xtk_general_name *name)
{
    if (name == nullptr || name->value == nullptr)
        return {};
    return {name->value, name->value_len};
}
