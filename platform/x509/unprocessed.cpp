// Critical extensions that this tool does not process: a CRL that carries
// one MUST NOT be used to decide a certificate's status (RFC 5280, 5.2 and
// 5.3).
#include <optional>
#include <string>

#include <openssl/x509v3.h>

#include "platform/x509/internal.h"
#include "platform/x509/x509.hpp"

namespace {

// The CRL extensions of RFC 5280, 5.2, that the tool reads or that only
// name where to look (freshest CRL, authority information access).
bool processed_crl_extension(int nid)
{
    switch (nid) {
    case NID_authority_key_identifier:
    case NID_issuer_alt_name:
    case NID_crl_number:
    case NID_delta_crl:
    case NID_issuing_distribution_point:
    case NID_freshest_crl:
    case NID_info_access:
        return true;
    default:
        return false;
    }
}

// The entry extensions of RFC 5280, 5.3.
bool processed_entry_extension(int nid)
{
    switch (nid) {
    case NID_crl_reason:
    case NID_hold_instruction_code:
    case NID_invalidity_date:
    case NID_certificate_issuer:
        return true;
    default:
        return false;
    }
}

std::optional<std::string> first_unprocessed(const STACK_OF(X509_EXTENSION) *extensions,
                                             bool (*processed)(int nid))
{
    for (int i = 0; i < sk_X509_EXTENSION_num(extensions); ++i) {
        X509_EXTENSION *extension = sk_X509_EXTENSION_value(extensions, i);
        const ASN1_OBJECT *object = X509_EXTENSION_get_object(extension);
        if (X509_EXTENSION_get_critical(extension) > 0 && !processed(OBJ_obj2nid(object)))
            return xtk::oid_text(object);
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> xtk_x509_crl_unprocessed_critical(xtk_x509_crl *crl)
{
    const std::optional<xtk::crl_header> header = xtk::header_of(crl);
    if (!header)
        return std::nullopt;
    return first_unprocessed(header->extensions(), processed_crl_extension);
}

std::optional<std::string> xtk_x509_revoked_unprocessed_critical(xtk_x509_revoked *entry)
{
    // The fast reading takes only entries whose extensions are all of
    // RFC 5280, 5.3.
    if (entry == nullptr || entry->fast || entry->entry == nullptr)
        return std::nullopt;
    return first_unprocessed(X509_REVOKED_get0_extensions(entry->entry),
                             processed_entry_extension);
}
