// Where a certificate's issuer publishes its CRLs (RFC 5280, 4.2.1.13 and
// 4.2.1.15).  Stores hold many certificates: only the extensions are
// decoded, found by the strict DER reader, unless the certificate is not
// the DER that reader takes.
#include "platform/openssl/der.h"
#include "platform/openssl/internal.h"
#include "platform/openssl/owners.h"

namespace {

// The extension of that NID, decoded; null when absent, *broken when it
// or the extensions do not decode.
xtk::dist_points_ptr find_points(const xtk_x509_cert *cert, int nid,
                                 bool *broken)
{
    size_t count = 0;
    const unsigned char *der = xtk_x509_cert_der(cert, &count);
    xtk::der::cert_layout layout;
    xtk::extensions_ptr parts;
    xtk::x509_ptr whole;
    const STACK_OF(X509_EXTENSION) *extensions = nullptr;
    if (xtk::der::find_cert_layout(der, count, layout)) {
        if (layout.extensions.tag == 0)
            return nullptr;
        parts = xtk::decode_bytes<xtk::extensions_ptr>(
            layout.extensions.start, layout.extensions.size(),
            d2i_X509_EXTENSIONS);
        extensions = parts.get();
    } else {
        whole = xtk::decode_bytes<xtk::x509_ptr>(der, count, d2i_X509);
        if (whole)
            extensions = X509_get0_extensions(whole.get());
    }
    *broken = !parts && !whole;
    if (*broken)
        return nullptr;
    X509_EXTENSION *ext = xtk::find_extension(extensions, nid, nullptr);
    if (!ext)
        return nullptr;
    xtk::dist_points_ptr points =
        xtk::decode_value<xtk::dist_points_ptr>(ext, d2i_CRL_DIST_POINTS);
    *broken = !points;
    return points;
}

} // namespace

int xtk_x509_cert_crl_urls(const xtk_x509_cert *cert, int delta,
                           void (*found)(const char *url, size_t length, void *arg),
                           void *arg)
{
    bool broken = false;
    xtk::dist_points_ptr points = find_points(
        cert, delta ? NID_freshest_crl : NID_crl_distribution_points, &broken);
    if (broken)
        return -1;
    int urls = 0;
    for (int i = 0; points && i < sk_DIST_POINT_num(points.get()); i++) {
        const DIST_POINT *point = sk_DIST_POINT_value(points.get(), i);
        // A name relative to the CRL issuer names no URI.
        if (!point->distpoint || point->distpoint->type != 0)
            continue;
        const GENERAL_NAMES *names = point->distpoint->name.fullname;
        for (int j = 0; j < sk_GENERAL_NAME_num(names); j++) {
            const GENERAL_NAME *name = sk_GENERAL_NAME_value(names, j);
            if (name->type != GEN_URI)
                continue;
            const ASN1_IA5STRING *uri = name->d.uniformResourceIdentifier;
            found(reinterpret_cast<const char *>(ASN1_STRING_get0_data(uri)),
                  static_cast<size_t>(ASN1_STRING_length(uri)), arg);
            urls++;
        }
    }
    return urls;
}
