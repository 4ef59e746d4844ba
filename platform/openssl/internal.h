// The toolkit's objects and the helpers that its files share.  Private to
// platform/openssl/.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/openssl/owners.h"
#include "platform/xtk.h"

// A general-names list: the records that callers walk, the texts and bytes
// they point to, and one cursor per pop operation.  Allocated once, never
// moved, so the records' pointers into it stay valid.
struct xtk_name_list_state {
    std::vector<xtk_general_name> names;
    std::vector<std::string> values;
    size_t cursor[6] = {};
};

namespace xtk {

using name_list = std::unique_ptr<xtk_name_list_state>;

// Presence and criticality of extensions, one bit per extension number.
struct ext_summary {
    uint32_t present = 0;
    uint32_t critical = 0;
};

// ---- names.cpp
std::string name_text(const X509_NAME *name);
std::string oid_text(const ASN1_OBJECT *object);
int name_attributes(const X509_NAME *name, const char *key,
                    xtk_attribute_cb found, void *arg);

// ---- general_names.cpp
// Null for an empty sequence.
name_list make_name_list(const GENERAL_NAMES *names);
xtk_general_name *name_list_head(xtk_name_list_state *list);
void name_list_rewind(xtk_name_list_state *list);

// ---- time.cpp
// Leaves *out unset and returns false when the time does not read.
bool time_from_asn1(const ASN1_TIME *time, xtk_ber_time *out);

// ---- mprz.cpp
bool mprz_set_asn1_integer(xtk_mprz *integer, const ASN1_STRING *value);
bool mprz_set_bignum(xtk_mprz *integer, const BIGNUM *value);
void mprz_zero(xtk_mprz *integer);

// ---- base64.cpp
std::string base64_encode(const unsigned char *bytes, size_t count);
bool is_c_space(unsigned char c);

// ---- extensions.cpp
int extension_number(const ASN1_OBJECT *object);
ext_summary summarise_extensions(const STACK_OF(X509_EXTENSION) *extensions);
int summary_available(const ext_summary &summary, int number, int *critical);
// The first extension with that NID, or null; *critical is true when any
// extension with that NID is critical.
X509_EXTENSION *find_extension(const STACK_OF(X509_EXTENSION) *extensions,
                               int nid, int *critical);
int reason_flags(int64_t code);

// Decodes an extension's value with a d2i function; null unless the value
// is exactly one encoding.
template <typename Ptr, typename D2i>
Ptr decode_value(X509_EXTENSION *extension, D2i d2i)
{
    const ASN1_OCTET_STRING *data = X509_EXTENSION_get_data(extension);
    if (data == nullptr)
        return Ptr();
    const unsigned char *start = ASN1_STRING_get0_data(data);
    const long length = ASN1_STRING_length(data);
    const unsigned char *p = start;
    Ptr value(d2i(nullptr, &p, length));
    if (value && p != start + length)
        value.reset();
    return value;
}

} // namespace xtk

// The entry cursor of a CRL.  One per CRL, handed out again for every
// entry; everything in it describes the current entry only.
struct xtk_x509_revoked {
    xtk_x509_crl *crl = nullptr;
    int index = 0;
    X509_REVOKED *entry = nullptr;
    std::optional<xtk::ext_summary> extensions;
    std::string hold_code;
};

struct xtk_x509_crl {
    xtk::crl_ptr crl;
    xtk::ext_summary extensions;
    std::optional<std::string> issuer_text;
    bool alt_names_read = false;
    int alt_names_result = 1;
    xtk::name_list alt_names;
    xtk_x509_revoked entry;
};

struct xtk_x509_cert {
    xtk::x509_ptr cert;
    std::string der;
    std::string subject;
    std::string issuer;
    unsigned long subject_hash = 0;
    xtk::name_list alt_names;
};

struct xtk_public_key {
    xtk::pkey_ptr key;
    const xtk_pk_algorithm *algorithm = nullptr;
};
