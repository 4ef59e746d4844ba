// Extension numbers, their presence and criticality, reason flags.
#include <cstring>

#include "platform/values/der.h"
#include "platform/x509/internal.h"

namespace xtk {

// Goes by libcrypto's NID first and by the OID's bytes only when no case matches.
// summarise_extensions shifts 1u by the result, so every number returned here has to stay below
// 32.
int extension_number(const ASN1_OBJECT *object)
{
    switch (OBJ_obj2nid(object)) {
    case NID_authority_key_identifier:
        return XTK_EXT_AUTHORITY_KEY_ID;
    case NID_subject_key_identifier:
        return XTK_EXT_SUBJECT_KEY_ID;
    case NID_key_usage:
        return XTK_EXT_KEY_USAGE;
    case NID_private_key_usage_period:
        return XTK_EXT_PRIVATE_KEY_USAGE_PERIOD;
    case NID_certificate_policies:
        return XTK_EXT_CERTIFICATE_POLICIES;
    case NID_policy_mappings:
        return XTK_EXT_POLICY_MAPPINGS;
    case NID_subject_alt_name:
        return XTK_EXT_SUBJECT_ALT_NAME;
    case NID_issuer_alt_name:
        return XTK_EXT_ISSUER_ALT_NAME;
    case NID_subject_directory_attributes:
        return XTK_EXT_SUBJECT_DIRECTORY_ATTRIBUTES;
    case NID_basic_constraints:
        return XTK_EXT_BASIC_CONSTRAINTS;
    case NID_name_constraints:
        return XTK_EXT_NAME_CONSTRAINTS;
    case NID_policy_constraints:
        return XTK_EXT_POLICY_CONSTRAINTS;
    case NID_info_access:
        return XTK_EXT_AUTHORITY_INFO_ACCESS;
    case NID_crl_distribution_points:
        return XTK_EXT_CRL_DISTRIBUTION_POINTS;
    case NID_ext_key_usage:
        return XTK_EXT_EXTENDED_KEY_USAGE;
    case NID_crl_reason:
        return XTK_EXT_REASON_CODE;
    case NID_hold_instruction_code:
        return XTK_EXT_HOLD_INSTRUCTION_CODE;
    case NID_invalidity_date:
        return XTK_EXT_INVALIDITY_DATE;
    case NID_crl_number:
        return XTK_EXT_CRL_NUMBER;
    case NID_issuing_distribution_point:
        return XTK_EXT_ISSUING_DISTRIBUTION_POINT;
    case NID_delta_crl:
        return XTK_EXT_DELTA_CRL_INDICATOR;
    case NID_certificate_issuer:
        return XTK_EXT_CERTIFICATE_ISSUER;
    default:
        break;
    }
    // id-pe's last byte ends an arc, so a longer OID with its bytes first
    // lies beneath it.
    using der::id_pe;
    // The length test comes first so that memcmp never reads past a short OID, and it is strict
    // because id-pe itself is not beneath id-pe. Authority information access also lies under this
    // arc, but the switch has already returned its own number.
    if (OBJ_length(object) > sizeof id_pe &&
        std::memcmp(OBJ_get0_data(object), id_pe, sizeof id_pe) == 0)
        return XTK_EXT_PRIVATE;
    return XTK_EXT_UNKNOWN;
}

// A null list gives an empty summary, because the count of a null stack is -1 and the loop never
// runs.
ext_summary summarise_extensions(const STACK_OF(X509_EXTENSION) *extensions)
{
    ext_summary summary;
    const int count = sk_X509_EXTENSION_num(extensions);
    for (int i = 0; i < count; ++i) {
        X509_EXTENSION *extension = sk_X509_EXTENSION_value(extensions, i);
        // Extensions that share a number share a bit: two unrecognised ones both set the
        // XTK_EXT_UNKNOWN bit, and one critical one among them is enough to mark it critical.
        const uint32_t bit =
            1u << extension_number(X509_EXTENSION_get_object(extension));
        summary.present |= bit;
        if (X509_EXTENSION_get_critical(extension))
            summary.critical |= bit;
    }
    return summary;
}

// The returned extension still belongs to the list, so it must not be freed by the caller or used
// after the list is gone.
X509_EXTENSION *find_extension(const STACK_OF(X509_EXTENSION) *extensions,
                               int nid, int *critical)
{
    X509_EXTENSION *first = nullptr;
    int any_critical = 0;
    const int count = sk_X509_EXTENSION_num(extensions);
    for (int i = 0; i < count; ++i) {
        X509_EXTENSION *extension = sk_X509_EXTENSION_value(extensions, i);
        if (OBJ_obj2nid(X509_EXTENSION_get_object(extension)) != nid)
            continue;
        // The loop goes on after the first match, since a later duplicate may be the critical one.
        // With a non-critical extension followed by a critical one of the same NID, the first is
        // returned and *critical is 1.
        if (first == nullptr)
            first = extension;
        if (X509_EXTENSION_get_critical(extension))
            any_critical = 1;
    }
    // Written even when nothing matched, in which case it is 0.
    if (critical != nullptr)
        *critical = any_critical;
    return first;
}

// CRLReason codes (RFC 5280 section 5.3.1) as the ReasonFlags bits of
// section 4.2.1.13, where bit n is 0x80 >> n in the first octet and
// 0x8000 >> (n - 8) in the second, read as one little-endian word.
// removeFromCRL has no such bit; it takes the one after aACompromise.
int reason_flags(int64_t code)
{
    // The switch tests the full 64-bit code before anything narrows it, so a huge value cannot
    // wrap round into a valid reason.
    switch (code) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
        // Code and bit number agree only up to 6: code 1 gives 0x40 and code 6 gives 0x02. After
        // that they part, privilegeWithdrawn being code 9 but bit 7, and aACompromise code 10 but
        // bit 8, so those are named one by one.
        return 0x80 >> static_cast<int>(code);
    case 8:
        return XTK_REASON_REMOVE_FROM_CRL;
    case 9:
        return XTK_REASON_PRIVILEGE_WITHDRAWN;
    case 10:
        return XTK_REASON_AA_COMPROMISE;
    default:
        // Code 7, which CRLReason leaves unused, ends here with negative and larger codes: no flag
        // at all.
        return 0;
    }
}

} // namespace xtk
