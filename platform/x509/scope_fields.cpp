// What a CRL's scope is made of and what a certificate offers to it
// (RFC 5280, 5.2.1, 5.2.5 and 6.3.3): names in the form X.509 compares
// them by, key identifiers, the issuing distribution point and the
// certificate's distribution points.
#include <arpa/inet.h>
#include <sys/socket.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "platform/x509/escape.h"
#include "platform/x509/internal.h"
#include "platform/x509/x509.hpp"

namespace {

// Turns the names, key identifiers and distribution points of a CRL or a certificate into strings
// and flags that callers can compare without libcrypto. The extension readers find an extension,
// decode it into an owner and copy out what they need, so results outlive the decoded objects. The
// CRL side (xtk_x509_crl_idp) and the certificate side (xtk_x509_cert_coverage) both build their
// point names through point_names, which is what makes the two lists comparable. Yes-or-no
// questions about a certificate's authority are answered from its basic constraints and key usage.
template <typename Ptr, typename D2i>
Ptr extension_value(const STACK_OF(X509_EXTENSION) *extensions, int nid,
                    D2i d2i)
{
    X509_EXTENSION *extension = xtk::find_extension(extensions, nid, nullptr);
    return extension == nullptr ? Ptr() : xtk::decode_value<Ptr>(extension, d2i);
}

// A general name as distribution points compare them (libcrypto's
// GENERAL_NAME_cmp): a directory name by its form, any other by its DER.
std::optional<std::string> general_name_form(const GENERAL_NAME *name)
{
    if (name->type == GEN_DIRNAME) {
        std::optional<std::string> form = xtk::name_form(name->d.directoryName);
        if (!form)
            return std::nullopt;
        // The leading letter keeps the two kinds of form apart, so a directory name's form can't
        // equal another name's DER by chance. point_names puts the same "D" before a relative name
        // made whole, which therefore matches the same name given in full.
        return "D" + *form;
    }
    unsigned char *der = nullptr;
    const int length = i2d_GENERAL_NAME(name, &der);
    // i2d allocates the buffer because der starts out null; the owner takes it before the checks
    // so that every return frees it.
    const xtk::openssl_bytes owner(der);
    if (length < 0 || der == nullptr)
        return std::nullopt;
    return "G" + std::string(reinterpret_cast<const char *>(der),
                             static_cast<size_t>(length));
}

// The names of a distribution point, a name relative to the issuer made
// whole with it.  False when one has no form.
bool point_names(DIST_POINT_NAME *point, const X509_NAME *issuer,
                 std::vector<std::string> &forms, std::vector<std::string> *texts,
                 std::vector<std::string> *uris)
{
    // Type 1 is a name relative to the issuer, any other a list of full names. Completing a
    // relative name writes dpname into the point itself, so the point can't be const. On false,
    // forms may already hold the names that came before the failing one.
    if (point->type == 1) {
        if (DIST_POINT_set_dpname(point, issuer) != 1 || point->dpname == nullptr)
            return false;
        std::optional<std::string> form = xtk::name_form(point->dpname);
        if (!form)
            return false;
        forms.push_back("D" + *form);
        if (texts)
            texts->push_back(xtk::name_text(point->dpname));
        return true;
    }
    const GENERAL_NAMES *names = point->name.fullname;
    for (int i = 0; i < sk_GENERAL_NAME_num(names); ++i) {
        const GENERAL_NAME *name = sk_GENERAL_NAME_value(names, i);
        std::optional<std::string> form = general_name_form(name);
        if (!form)
            return false;
        forms.push_back(std::move(*form));
        if (texts) {
            std::string text = xtk::general_name_text(name);
            // Names without a text, such as types general_name_text doesn't render, are left out,
            // so texts can be shorter than forms and their indexes need not match.
            if (!text.empty())
                texts->push_back(std::move(text));
        }
        if (uris && name->type == GEN_URI)
            uris->push_back(std::string(xtk::string_bytes(name->d.uniformResourceIdentifier)));
    }
    return true;
}

// The reason bits of RFC 5280's ReasonFlags as the toolkit's flags: the
// first octet as it is, the second above it.
int reason_bits(const ASN1_BIT_STRING *bits)
{
    // Bits count from the top of each octet: bit 1 is 0x40 of the first, bit 8 is 0x80 of the
    // second. Octets 0x40 0x80 thus give 0x8040 before the mask. An empty bit string gives 0, and
    // octets past the second are ignored.
    const int length = ASN1_STRING_length(bits);
    const unsigned char *data = ASN1_STRING_get0_data(bits);
    int flags = 0;
    if (length > 0)
        flags |= data[0];
    if (length > 1)
        flags |= data[1] << 8;
    return flags & ~XTK_REASON_REMOVE_FROM_CRL;
}

std::optional<std::string> key_id_of(const AUTHORITY_KEYID *akid)
{
    // An authority key identifier may name the issuer and serial number only, without a key
    // identifier; that counts as none.
    if (akid == nullptr || akid->keyid == nullptr)
        return std::nullopt;
    return std::string(xtk::string_bytes(akid->keyid));
}

// None and 0 differ: none means the point has no reasons field and speaks for all reasons, 0 that
// the field is there but sets no flag kept here.
std::optional<int> point_reasons_of(const DIST_POINT *point)
{
    if (point->reasons == nullptr)
        return std::nullopt;
    return reason_bits(point->reasons);
}

// A point of an indirect CRL's issuer: a name relative to an issuer is
// relative to the CRL's issuer here (RFC 5280, 4.2.1.13).
void add_indirect(DIST_POINT *point, xtk_cert_coverage &coverage)
{
    xtk_cert_coverage::indirect_point out;
    const X509_NAME *first = nullptr;
    for (int i = 0; i < sk_GENERAL_NAME_num(point->CRLissuer); ++i) {
        const GENERAL_NAME *name = sk_GENERAL_NAME_value(point->CRLissuer, i);
        // CRL issuers are matched by the form of their directory name, so other name types can't
        // contribute. One whose form can't be made is passed over, and the point is dropped only
        // when no issuer is left.
        if (name->type != GEN_DIRNAME)
            continue;
        if (std::optional<std::string> form = xtk::name_form(name->d.directoryName)) {
            out.crl_issuers.push_back(std::move(*form));
            // Set together with crl_issuers, so it is non-null whenever that list isn't empty; the
            // first usable name is the base for a relative point name.
            first = first ? first : name->d.directoryName;
        }
    }
    if (out.crl_issuers.empty())
        return;
    out.reasons = point_reasons_of(point);
    // A point without names is kept with points empty, but one whose names can't all be formed is
    // dropped whole, so its partial list is never stored.
    if (point->distpoint != nullptr &&
        (point->distpoint->type != 1 || first != nullptr) &&
        !point_names(point->distpoint, first, out.points, nullptr, nullptr))
        return;
    coverage.indirect.push_back(std::move(out));
}

} // namespace

std::string xtk::general_name_text(const GENERAL_NAME *name)
{
    switch (name->type) {
    case GEN_URI:
    case GEN_DNS:
    case GEN_EMAIL:
        // URI, DNS and email values are all IA5 strings in the same union, so d.ia5 reads each of
        // them.
        return escaped(string_bytes(name->d.ia5), escape_mode::ia5);
    case GEN_DIRNAME:
        return name_text(name->d.directoryName);
    case GEN_RID:
        return oid_text(name->d.registeredID);
    case GEN_IPADD: {
        const std::string_view bytes = string_bytes(name->d.iPAddress);
        char text[INET6_ADDRSTRLEN] = "";
        // Only the length tells the family: 4 bytes are IPv4, 16 are IPv6. Any other length, 8 for
        // example, gives an empty text.
        const int family = bytes.size() == 4 ? AF_INET : bytes.size() == 16 ? AF_INET6 : 0;
        if (family == 0 || !inet_ntop(family, bytes.data(), text, sizeof text))
            return {};
        return text;
    }
    default:
        return {};
    }
}

std::optional<std::string> xtk_x509_crl_issuer_form(xtk_x509_crl *crl)
{
    const std::optional<xtk::crl_header> header = xtk::header_of(crl);
    if (!header)
        return std::nullopt;
    return xtk::name_form(header->issuer());
}

std::optional<std::string> xtk_x509_cert_subject_form(const xtk_x509_cert *cert)
{
    return xtk::cert_name_form(cert, false);
}

std::optional<std::string> xtk_x509_cert_issuer_form(const xtk_x509_cert *cert)
{
    return xtk::cert_name_form(cert, true);
}

std::optional<std::string> xtk_x509_crl_authority_key_id(xtk_x509_crl *crl)
{
    const std::optional<xtk::crl_header> header = xtk::header_of(crl);
    if (!header)
        return std::nullopt;
    const auto akid = extension_value<xtk::authority_key_id_ptr>(
        header->extensions(), NID_authority_key_identifier, d2i_AUTHORITY_KEYID);
    return key_id_of(akid.get());
}

std::optional<std::string> xtk_x509_cert_subject_key_id(const xtk_x509_cert *cert)
{
    const xtk::cert_extensions extensions = xtk::extensions_of(cert);
    const auto id = extension_value<xtk::asn1_string_ptr>(
        extensions.list, NID_subject_key_identifier, d2i_ASN1_OCTET_STRING);
    if (!id)
        return std::nullopt;
    // Copied, because id frees the octet string on return.
    return std::string(xtk::string_bytes(id.get()));
}

xtk_crl_idp xtk_x509_crl_idp(xtk_x509_crl *crl)
{
    xtk_crl_idp idp;
    const std::optional<xtk::crl_header> header = xtk::header_of(crl);
    if (!header)
        return idp;
    // Looked up apart from decoding, since extension_value would give the same null for a missing
    // extension and for one that doesn't decode, while the result must tell these apart.
    X509_EXTENSION *extension = xtk::find_extension(
        header->extensions(), NID_issuing_distribution_point, nullptr);
    if (extension == nullptr)
        return idp;
    idp.present = true;
    const auto decoded =
        xtk::decode_value<xtk::idp_ptr>(extension, d2i_ISSUING_DIST_POINT);
    if (!decoded) {
        // The flags and lists keep their defaults here, so they mean nothing until valid has been
        // checked.
        idp.valid = false;
        return idp;
    }
    idp.only_user = decoded->onlyuser > 0;
    idp.only_ca = decoded->onlyCA > 0;
    idp.only_attribute = decoded->onlyattr > 0;
    idp.indirect = decoded->indirectCRL > 0;
    if (decoded->onlysomereasons != nullptr)
        idp.reasons = reason_bits(decoded->onlysomereasons);
    // At most one of the three may be set (RFC 5280, 5.2.5).
    idp.valid = idp.only_user + idp.only_ca + idp.only_attribute <= 1;
    if (decoded->distpoint != nullptr) {
        idp.names_points = true;
        // Must run after valid is set from the flags, as it only clears it; the other way round,
        // that assignment would overwrite a failure.
        if (!point_names(decoded->distpoint, header->issuer(), idp.points, &idp.texts,
                         &idp.uris))
            idp.valid = false;
    }
    // Sorting makes the lists independent of the encoded order. texts and uris keep that order, so
    // an index into points doesn't carry over to them.
    std::sort(idp.points.begin(), idp.points.end());
    return idp;
}

// Reads four things: the issuer name, the authority key identifier, the basic constraints and the
// CRL distribution points. Certificates with equal xtk_x509_cert_coverage_key share one coverage,
// so anything more read here has to enter that key too.
xtk_cert_coverage xtk_x509_cert_coverage(const xtk_x509_cert *cert)
{
    xtk_cert_coverage coverage;
    coverage.issuer = xtk::cert_name_form(cert, true).value_or("");
    const xtk::cert_extensions extensions = xtk::extensions_of(cert);
    const auto akid = extension_value<xtk::authority_key_id_ptr>(
        extensions.list, NID_authority_key_identifier, d2i_AUTHORITY_KEYID);
    coverage.key_id = key_id_of(akid.get());
    const auto constraints = extension_value<xtk::basic_constraints_ptr>(
        extensions.list, NID_basic_constraints, d2i_BASIC_CONSTRAINTS);
    coverage.ca = constraints && constraints->ca;
    const auto points = extension_value<xtk::dist_points_ptr>(
        extensions.list, NID_crl_distribution_points, d2i_CRL_DIST_POINTS);
    // A name relative to the issuer needs the issuer decoded.
    xtk::name_ptr issuer;
    // Without the extension the stack is null and its count is -1, so the loop doesn't run.
    for (int i = 0; i < sk_DIST_POINT_num(points.get()); ++i) {
        DIST_POINT *point = sk_DIST_POINT_value(points.get(), i);
        // A point whose CRL another issuer signs is that issuer's to serve.
        if (point->CRLissuer != nullptr) {
            add_indirect(point, coverage);
            continue;
        }
        if (point->distpoint == nullptr)
            continue;
        // Decoded only when the first relative name turns up, then reused for later points. Points
        // with full names don't need it and are still read if it can't be decoded.
        if (!issuer && point->distpoint->type == 1)
            issuer = xtk::cert_name(cert, true);
        if (point->distpoint->type == 1 && !issuer)
            continue;
        point_names(point->distpoint, issuer.get(), coverage.points, nullptr, nullptr);
        // resize leaves existing entries alone and gives this point's reasons to the new ones: if
        // points grew from 2 to 5, entries 2, 3 and 4 get them. It goes by the actual size, so the
        // two lists stay parallel even when point_names stopped early.
        coverage.point_reasons.resize(coverage.points.size(), point_reasons_of(point));
    }
    return coverage;
}

bool xtk_x509_cert_may_sign_certs(const xtk_x509_cert *cert)
{
    const xtk::cert_extensions extensions = xtk::extensions_of(cert);
    const auto constraints = extension_value<xtk::basic_constraints_ptr>(
        extensions.list, NID_basic_constraints, d2i_BASIC_CONSTRAINTS);
    if (!constraints || !constraints->ca)
        return false;
    // A missing key usage restricts nothing and gives true, while one that is present but doesn't
    // decode gives false; hence the separate lookup.
    X509_EXTENSION *usage = xtk::find_extension(extensions.list, NID_key_usage, nullptr);
    if (usage == nullptr)
        return true;
    const auto bits = xtk::decode_value<xtk::asn1_string_ptr>(usage, d2i_ASN1_BIT_STRING);
    const int key_cert_sign = 5;
    // Bit 5 is 0x04 of the first octet: 0x06 passes, 0x02 doesn't. A bit string too short to hold
    // it reads as 0.
    return bits && ASN1_BIT_STRING_get_bit(bits.get(), key_cert_sign) == 1;
}
