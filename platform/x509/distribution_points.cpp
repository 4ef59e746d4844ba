// Where a certificate's issuer publishes its CRLs (RFC 5280, 4.2.1.13 and
// 4.2.1.15), and where a CRL's delta CRLs are (5.2.6).  Stores hold many
// certificates: only the extensions are decoded, found by the strict DER
// reader, unless the certificate is not the DER that reader takes.
#include "platform/values/der.h"
#include "platform/x509/internal.h"
#include "platform/x509/owners.h"
#include "platform/x509/x509.hpp"

namespace {

// The certificate's extensions, decoded, in whichever owner holds them;
// null extensions when it has none, broken when they do not decode.
struct Extensions {
    xtk::extensions_ptr parts;
    xtk::x509_ptr whole;
    const STACK_OF(X509_EXTENSION) *list = nullptr;
    bool broken = false;
};

void decode_extensions(const xtk_x509_cert *cert, Extensions &out)
{
    const std::span<const unsigned char> der = xtk_x509_cert_der(cert);
    xtk::der::cert_layout layout;
    if (xtk::der::find_cert_layout(der.data(), der.size(), layout)) {
        if (layout.extensions.tag == 0)
            return;
        out.parts = xtk::decode_bytes<xtk::extensions_ptr>(
            layout.extensions.start, layout.extensions.size(),
            d2i_X509_EXTENSIONS);
        out.list = out.parts.get();
    } else {
        out.whole = xtk::decode_bytes<xtk::x509_ptr>(der.data(), der.size(), d2i_X509);
        if (out.whole)
            out.list = X509_get0_extensions(out.whole.get());
    }
    out.broken = !out.parts && !out.whole;
}

// The URIs of one extension; -1 when it does not decode.
int report_points(X509_EXTENSION *ext, bool delta,
                  void (*found)(std::string_view, bool, void *), void *arg)
{
    xtk::dist_points_ptr points =
        xtk::decode_value<xtk::dist_points_ptr>(ext, d2i_CRL_DIST_POINTS);
    if (!points)
        return -1;
    int urls = 0;
    for (int i = 0; i < sk_DIST_POINT_num(points.get()); i++) {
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
            found({reinterpret_cast<const char *>(ASN1_STRING_get0_data(uri)),
                   static_cast<size_t>(ASN1_STRING_length(uri))},
                  delta, arg);
            urls++;
        }
    }
    return urls;
}

} // namespace

bool xtk_x509_cert_crl_urls(const xtk_x509_cert *cert,
                            void (*found)(std::string_view url, bool delta,
                                          void *arg),
                            void *arg)
{
    Extensions extensions;
    decode_extensions(cert, extensions);
    if (extensions.broken)
        return false;
    bool broken = false;
    for (bool delta : {false, true}) {
        X509_EXTENSION *ext = xtk::find_extension(
            extensions.list, delta ? NID_freshest_crl : NID_crl_distribution_points,
            nullptr);
        if (!ext)
            continue;
        broken = report_points(ext, delta, found, arg) < 0 || broken;
    }
    return !broken;
}

bool xtk_x509_crl_freshest_urls(xtk_x509_crl *crl,
                                void (*found)(std::string_view url, bool delta,
                                              void *arg),
                                void *arg)
{
    const std::optional<xtk::crl_header> header = xtk::header_of(crl);
    if (!header)
        return false;
    X509_EXTENSION *ext =
        xtk::find_extension(header->extensions(), NID_freshest_crl, nullptr);
    return !ext || report_points(ext, true, found, arg) >= 0;
}
