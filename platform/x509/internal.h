// The toolkit's objects and the helpers that its files share.  Private to
// platform/x509/.
#pragma once

#include <climits>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/values/der.h"
#include "platform/values/values.h"
#include "platform/x509/owners.h"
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

// The bytes of a string value; empty for none.
inline std::string_view string_bytes(const ASN1_STRING *value)
{
    const int length = value == nullptr ? 0 : ASN1_STRING_length(value);
    if (length <= 0)
        return {};
    return {reinterpret_cast<const char *>(ASN1_STRING_get0_data(value)),
            static_cast<size_t>(length)};
}

inline bool is_ascii(std::string_view bytes)
{
    for (char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

// The toolkit's one mutable record: the tests' switches (testing.h), which
// nothing else sets.
struct decoding_switches {
    bool whole_crls = false;   // every CRL decoded by libcrypto whole
    bool whole_certs = false;  // every certificate decoded by libcrypto whole
    bool entry_forms = false;  // every name's form made from its entries
};
extern decoding_switches switches;

using name_list = std::unique_ptr<xtk_name_list_state>;

// Presence and criticality of extensions, one bit per extension number.
struct ext_summary {
    uint32_t present = 0;
    uint32_t critical = 0;
};

// ---- names.cpp
std::string name_text(const X509_NAME *name);
std::string oid_text(const ASN1_OBJECT *object);
// Whether the key names any object the library knows, by short or long
// name in any case: the set that the attribute lookups accept.
bool known_type(const char *key);
int name_attributes(const X509_NAME *name, const char *key,
                    xtk_attribute_cb found, void *arg);
// The same lookup in the DER of a name that libcrypto decodes, read entry
// by entry; none where that DER is not of the form the reader takes.
std::optional<int> der_name_attributes(std::span<const unsigned char> name,
                                       const char *key,
                                       xtk_attribute_cb found, void *arg);

// ---- name_form.cpp
// The name in the form X.509 compares names by; none when a value does
// not convert to text.
std::optional<std::string> name_form(const X509_NAME *name);
// The same form made from a name's DER without decoding it, where the
// name is of the common shape (one ASCII text value per RDN); none
// otherwise, which leaves it to name_form.
std::optional<std::string> simple_name_form(std::span<const unsigned char> der);

// ---- scope.cpp
// A general name as a person reads it; empty for kinds without a text.
std::string general_name_text(const GENERAL_NAME *name);

// ---- general_names.cpp
// Null for an empty sequence.
name_list make_name_list(const GENERAL_NAMES *names);
xtk_general_name *name_list_head(xtk_name_list_state *list);
void name_list_rewind(xtk_name_list_state *list);

// ---- extensions.cpp
int extension_number(const ASN1_OBJECT *object);
ext_summary summarise_extensions(const STACK_OF(X509_EXTENSION) *extensions);
// True when the summary holds the number; *critical when it is critical.
inline int summary_available(const ext_summary &summary, int number,
                             int *critical)
{
    const bool present = static_cast<unsigned>(number) <= XTK_EXT_UNKNOWN &&
                         (summary.present >> number & 1u) != 0;
    if (critical != nullptr)
        *critical = present && (summary.critical >> number & 1u) != 0;
    return present;
}
// The bits that summary_available tests, as the toolkit hands them out.
inline xtk_ext_numbers summary_numbers(const ext_summary &summary)
{
    constexpr uint32_t numbers = (2u << XTK_EXT_UNKNOWN) - 1;
    return {summary.present & numbers, summary.present & summary.critical & numbers};
}
// The first extension with that NID, or null; *critical is true when any
// extension with that NID is critical.
X509_EXTENSION *find_extension(const STACK_OF(X509_EXTENSION) *extensions,
                               int nid, int *critical);
int reason_flags(int64_t code);

// Decodes DER bytes with a d2i function; null unless they are exactly one
// encoding.
template <typename Ptr, typename D2i>
Ptr decode_bytes(const unsigned char *bytes, size_t length, D2i d2i)
{
    if (bytes == nullptr || length > LONG_MAX)
        return Ptr();
    const unsigned char *p = bytes;
    Ptr value(d2i(nullptr, &p, static_cast<long>(length)));
    if (value && p != bytes + length)
        value.reset();
    return value;
}

// Decodes an extension's value with a d2i function; null unless the value
// is exactly one encoding.
template <typename Ptr, typename D2i>
Ptr decode_value(X509_EXTENSION *extension, D2i d2i)
{
    const ASN1_OCTET_STRING *data = X509_EXTENSION_get_data(extension);
    if (data == nullptr || ASN1_STRING_length(data) < 0)
        return Ptr();
    return decode_bytes<Ptr>(ASN1_STRING_get0_data(data),
                             static_cast<size_t>(ASN1_STRING_length(data)),
                             d2i);
}

// The first extension of one kind among an entry's: its value (the contents
// of extnValue), and whether any extension of that kind is critical.
struct ext_value {
    const unsigned char *bytes = nullptr;
    size_t length = 0;
    bool present = false;
    bool critical = false;
};

// ---- revoked.cpp
// Makes the cursor the entry that starts at p, before end, in place; false
// when the entry does not decode (the cursor then reads as such an entry).
bool read_entry_at(xtk_x509_revoked &cursor, const unsigned char *p,
                   const unsigned char *end);
// The CRL's first entry, and the one after the cursor's, made the cursor;
// null at the end and after an entry that does not decode.  The CRL's own
// walk and every iterator pass their own cursor.
xtk_x509_revoked *first_entry(xtk_x509_crl *crl, xtk_x509_revoked &cursor);
xtk_x509_revoked *next_entry(xtk_x509_revoked &cursor);

// ---- fast_entry.cpp
// An entry read from its DER in place; the pointers are into the CRL.
struct entry_view {
    const unsigned char *serial = nullptr;  // magnitude, big-endian
    size_t serial_length = 0;
    int64_t revocation = 0;                 // seconds since 1970, UTC
    ext_summary extensions;
    ext_value reason;
    ext_value hold;
    ext_value invalidity;
    ext_value certificate_issuer;
    // Kept from entry to entry.
    der::day_memo dates;
};

// True when the content of an entry's SEQUENCE has the common shape and
// reads: a serial number that is not negative, a revocation date of the
// fixed forms, and no entry extensions but the reason code, hold
// instruction code, invalidity date and certificate issuer (RFC 5280
// section 5.3), whose values are left to the getters.  False sends the
// entry to libcrypto.
bool read_entry(const unsigned char *content, size_t length,
                entry_view &out);

// ---- crl.cpp
// The fields of a CRL outside its entries, as libcrypto decoded them: all
// that both readings of a CRL answer alike.  A view; the reading owns it.
class crl_header {
public:
    explicit crl_header(const X509_CRL *decoded) : decoded_(decoded) {}
    const X509_NAME *issuer() const { return X509_CRL_get_issuer(decoded_); }
    const ASN1_TIME *this_update() const
    {
        return X509_CRL_get0_lastUpdate(decoded_);
    }
    // Null when the CRL names none.
    const ASN1_TIME *next_update() const
    {
        return X509_CRL_get0_nextUpdate(decoded_);
    }
    const STACK_OF(X509_EXTENSION) *extensions() const
    {
        return X509_CRL_get0_extensions(decoded_);
    }
    void signature(const ASN1_BIT_STRING **value,
                   const X509_ALGOR **algorithm) const
    {
        X509_CRL_get0_signature(decoded_, value, algorithm);
    }


private:
    const X509_CRL *decoded_;
};

// libcrypto's decoding of all of a CRL, entries included: the one reading
// that whole-CRL calls (its entry stack, X509_CRL_verify) may be given.
struct whole_crl {
    crl_ptr decoded;
    crl_header header() const { return crl_header(decoded.get()); }
};

// libcrypto's decoding of a CRL rebuilt without its revokedCertificates
// field.  It lists no entry, so that any whole-CRL call would find every
// serial number unrevoked and every signature bad: it hands out its header
// and nothing else.
class header_without_entries {
public:
    header_without_entries() = default;
    // Takes a decoding that holds no entry.
    explicit header_without_entries(crl_ptr decoded)
        : decoded_(std::move(decoded)) {}
    crl_header header() const { return crl_header(decoded_.get()); }

private:
    crl_ptr decoded_;
};

// A CRL read in place: libcrypto judges everything but the entries, which
// are read one at a time from the DER when they are reached, so that no
// entry stays decoded.  The DER is the caller's, or the copy.
struct in_place_crl {
    header_without_entries header_only;
    std::unique_ptr<unsigned char[]> copy;
    const unsigned char *tbs = nullptr;       // TBSCertList, entries and all
    size_t tbs_size = 0;
    const unsigned char *entries = nullptr;   // the first entry
    const unsigned char *entries_end = nullptr;
    crl_header header() const { return header_only.header(); }
};

// How a CRL is held: not (none decoded, or refused), whole or in place.
using crl_reading = std::variant<std::monostate, whole_crl, in_place_crl>;

// The header of a CRL read either way; none when it holds no CRL.
std::optional<crl_header> header_of(const xtk_x509_crl *crl);

} // namespace xtk

// An entry cursor: the CRL's own walk has one, each xtk_entry_iterator
// another, handed out again for every entry; everything in it describes the
// current entry only.  An entry is
// either libcrypto's (entry set: one of the whole CRL's, or one decoded
// alone and owned here) or, for a CRL read in place, read from its DER
// (fast set).  Neither set: the entry does not decode.  index counts the
// entries of a whole CRL, next follows one read in place.
struct xtk_x509_revoked {
    xtk_x509_crl *crl = nullptr;
    int index = 0;
    X509_REVOKED *entry = nullptr;
    xtk::revoked_ptr owned;
    const unsigned char *next = nullptr;  // in place: after this entry
    bool fast = false;
    xtk::entry_view view;
    std::optional<xtk::ext_summary> extensions;
    std::string hold_code;
};

// A CRL, held whole or in place, and what its readers keep of it.
struct xtk_x509_crl {
    xtk::crl_reading reading;
    xtk::ext_summary extensions;
    std::optional<std::string> issuer_text;
    bool alt_names_read = false;
    int alt_names_result = 1;
    xtk::name_list alt_names;
    xtk_x509_revoked entry;
};

// A certificate as the store selects by it.  Read from its DER part by part
// (the public key left as bytes), or, where that refuses, from libcrypto's
// decoding of the whole, which is also made, and kept, once its key is
// wanted.  Read by parts, it keeps little more than its bytes, so that a
// store of many certificates fits in memory: names, serial and alternative
// names are decoded again from the DER when asked for, and only the name
// texts are kept once asked.
struct xtk_x509_cert {
    // Where a part lies in der; size 0 for one that is absent.
    struct part {
        uint32_t at = 0;
        uint32_t size = 0;
    };
    struct texts {
        std::optional<std::string> subject;
        std::optional<std::string> issuer;
    };
    mutable xtk::x509_ptr whole;
    bool read_whole = false;
    bool may_sign_crls = false;
    // The extensions lie where the DER reader does not take them apart:
    // their values are found in the decoded extensions instead.
    bool extensions_decoded = false;
    bool subject_hashed = false;  // subject_hash was made; 0 is a hash too
    unsigned long subject_hash = 0;
    size_t subject_digest = 0;
    std::string der;
    part serial;
    part subject;
    part issuer;
    part extensions;
    // The values of the first extension of each kind.
    part alt_names;
    part authority_key_id;
    part crl_points;
    part basic_constraints;
    mutable std::unique_ptr<texts> kept;
};

namespace xtk {
// ---- cert.cpp
// The certificate's public key, from the whole decoding; null when it has
// none that libcrypto reads.
EVP_PKEY *cert_key(const xtk_x509_cert *cert);
// The certificate's extensions, decoded for the caller; list is null when
// it has none.
struct cert_extensions {
    extensions_ptr decoded;
    const STACK_OF(X509_EXTENSION) *list = nullptr;
};
cert_extensions extensions_of(const xtk_x509_cert *cert);
// The issuer or subject name, decoded for the caller, and its form.
name_ptr cert_name(const xtk_x509_cert *cert, bool issuer);
std::optional<std::string> cert_name_form(const xtk_x509_cert *cert, bool issuer);
} // namespace xtk

struct xtk_public_key {
    xtk::pkey_ptr key;
    const xtk_pk_algorithm *algorithm = nullptr;
};
