// Certificates for the store: PEM files of any number of them, or one DER.
//
// A certificate is read for selection without its public key, whose
// decoding costs most of libcrypto's time on a certificate: the parts are
// found by the strict DER reader and decoded one by one.  The whole
// certificate is decoded only for its key, to verify a CRL, or when its
// encoding is not the DER that reader takes.
#include <algorithm>
#include <climits>
#include <iterator>
#include <cstring>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include <openssl/err.h>
#include <openssl/pem.h>

#include "platform/values/der.h"
#include "platform/x509/internal.h"
#include "platform/x509/testing.h"
#include "platform/xtk.hpp"

namespace {

using cert_owner = std::unique_ptr<xtk_x509_cert>;

bool looks_like_pem(const unsigned char *bytes, size_t count)
{
    static const char begin[] = "-----BEGIN";
    size_t i = 0;
    while (i < count && xtk::is_c_space(bytes[i]))
        ++i;
    return count - i >= sizeof begin - 1 &&
           std::memcmp(bytes + i, begin, sizeof begin - 1) == 0;
}

// Only the key usage counts here: another broken extension of the
// certificate does not take its CRLs away (RFC 5280, 4.2.1.3).
bool may_sign_crls(const STACK_OF(X509_EXTENSION) *extensions)
{
    X509_EXTENSION *usage =
        xtk::find_extension(extensions, NID_key_usage, nullptr);
    if (usage == nullptr)
        return true;
    const auto bits =
        xtk::decode_value<xtk::asn1_string_ptr>(usage, d2i_ASN1_BIT_STRING);
    const int crl_sign = 6;
    return bits && ASN1_BIT_STRING_get_bit(bits.get(), crl_sign) == 1;
}

void describe_subject(const X509_NAME *subject, xtk_x509_cert &cert)
{
    int ok = 0;
    const unsigned long hash = X509_NAME_hash_ex(subject, nullptr, nullptr, &ok);
    cert.subject_hashed = ok != 0;
    cert.subject_hash = ok ? hash : 0;
    cert.subject_digest = xtk_text_digest(xtk::name_form(subject).value_or(""));
}

bool read_whole(const unsigned char *der, size_t count, xtk_x509_cert &cert)
{
    cert.whole = xtk::decode_bytes<xtk::x509_ptr>(der, count, d2i_X509);
    if (!cert.whole)
        return false;
    cert.read_whole = true;
    cert.may_sign_crls = may_sign_crls(X509_get0_extensions(cert.whole.get()));
    describe_subject(X509_get_subject_name(cert.whole.get()), cert);
    return true;
}

template <typename Ptr, typename D2i>
Ptr decode_part(const xtk::der::tlv &part, D2i d2i)
{
    return xtk::decode_bytes<Ptr>(part.start, part.size(), d2i);
}

template <typename Ptr, typename D2i>
Ptr decode_stored(const xtk_x509_cert *cert, xtk_x509_cert::part part,
                  D2i d2i)
{
    const auto *der = reinterpret_cast<const unsigned char *>(cert->der.data());
    return xtk::decode_bytes<Ptr>(der + part.at, part.size, d2i);
}

xtk_x509_cert::part part_of(const unsigned char *der, const unsigned char *start,
                            size_t size)
{
    return {static_cast<uint32_t>(start - der), static_cast<uint32_t>(size)};
}

// The values of the first extension of each kind that the certificate
// keeps a part for, as libcrypto's lookup finds them; false where the
// extensions are not in the DER the reader takes.
bool find_extension_parts(const unsigned char *der,
                          const xtk::der::tlv &extensions, xtk_x509_cert &cert)
{
    using xtk::der::tlv;
    namespace tag = xtk::der::tag;
    struct wanted {
        int arc;  // of id-ce
        xtk_x509_cert::part *part;
    };
    const wanted parts[] = {{17, &cert.alt_names},  // subjectAltName
                            {35, &cert.authority_key_id},
                            {31, &cert.crl_points},
                            {19, &cert.basic_constraints}};
    bool found[std::size(parts)] = {};
    for (const wanted &w : parts)
        *w.part = {};
    const unsigned char *p = extensions.content;
    while (p < extensions.end()) {
        tlv extension, oid, critical, value;
        if (!xtk::der::read(p, extensions.end(), tag::sequence, extension))
            return false;
        const unsigned char *q = extension.content;
        if (!xtk::der::read(q, extension.end(), tag::oid, oid))
            return false;
        const int arc = xtk::der::id_ce_arc(oid);
        const wanted *w = std::find_if(std::begin(parts), std::end(parts),
                                       [&](const wanted &x) { return x.arc == arc; });
        if (w == std::end(parts) || found[w - parts])
            continue;
        found[w - parts] = true;
        if (q < extension.end() && *q == tag::boolean &&
            !xtk::der::read(q, extension.end(), critical))
            return false;
        if (!xtk::der::read(q, extension.end(), tag::octet_string, value) ||
            q != extension.end())
            return false;
        // An empty value decodes as nothing, as an absent one does.
        *w->part = part_of(der, value.content, value.length);
    }
    return true;
}

// Each part by libcrypto's decoder of that part, which judges it as the
// whole decoding would; the key is only found, never decoded.
bool read_parts(const unsigned char *der,
                const xtk::der::cert_layout &layout, xtk_x509_cert &cert)
{
    using xtk::der::tlv;
    for (const tlv *algorithm : {&layout.signature, &layout.key_algorithm,
                                 &layout.signature_algorithm})
        if (!decode_part<xtk::algor_ptr>(*algorithm, d2i_X509_ALGOR))
            return false;
    for (const tlv *bits : {&layout.key, &layout.signature_value})
        if (!decode_part<xtk::asn1_string_ptr>(*bits, d2i_ASN1_BIT_STRING))
            return false;
    if (!decode_part<xtk::validity_ptr>(layout.validity, d2i_X509_VAL) ||
        !decode_part<xtk::asn1_integer_ptr>(layout.serial, d2i_ASN1_INTEGER))
        return false;
    const auto subject =
        decode_part<xtk::name_ptr>(layout.subject, d2i_X509_NAME);
    // A self-issued certificate's issuer is the same bytes, judged alike.
    const bool self_issued =
        layout.issuer.size() == layout.subject.size() &&
        std::memcmp(layout.issuer.start, layout.subject.start,
                    layout.subject.size()) == 0;
    if (!subject ||
        (!self_issued &&
         !decode_part<xtk::name_ptr>(layout.issuer, d2i_X509_NAME)))
        return false;
    xtk::extensions_ptr extensions;
    if (layout.extensions.tag != 0) {
        extensions = decode_part<xtk::extensions_ptr>(layout.extensions,
                                                      d2i_X509_EXTENSIONS);
        if (!extensions)
            return false;
        cert.extensions = part_of(der, layout.extensions.start,
                                  layout.extensions.size());
        cert.extensions_decoded =
            !find_extension_parts(der, layout.extensions, cert);
    }
    cert.may_sign_crls = may_sign_crls(extensions.get());
    describe_subject(subject.get(), cert);
    cert.serial = part_of(der, layout.serial.start, layout.serial.size());
    cert.subject = part_of(der, layout.subject.start, layout.subject.size());
    cert.issuer = part_of(der, layout.issuer.start, layout.issuer.size());
    return true;
}

cert_owner make_cert(const unsigned char *der, size_t count)
{
    if (count == 0 || count > LONG_MAX)
        return nullptr;
    cert_owner cert(new xtk_x509_cert);
    xtk::der::cert_layout layout;
    // The parts' places are kept in 32 bits; no certificate comes near.
    if (xtk::switches.whole_certs || count > UINT32_MAX ||
        !xtk::der::find_cert_layout(der, count, layout) ||
        !read_parts(der, layout, *cert)) {
        // Whatever the parts refuse, libcrypto has the last word.
        cert.reset(new xtk_x509_cert);
        if (!read_whole(der, count, *cert))
            return nullptr;
    }
    cert->der.assign(reinterpret_cast<const char *>(der), count);
    return cert;
}

// A name of the certificate, decoded from its part or taken from the whole.
template <typename Use>
auto with_name(const xtk_x509_cert *cert, bool issuer, Use use)
{
    if (cert->read_whole)
        return use(issuer ? X509_get_issuer_name(cert->whole.get())
                          : X509_get_subject_name(cert->whole.get()));
    const auto name = decode_stored<xtk::name_ptr>(
        cert, issuer ? cert->issuer : cert->subject, d2i_X509_NAME);
    return use(static_cast<const X509_NAME *>(name.get()));
}

std::string name_text_of(const xtk_x509_cert *cert, bool issuer)
{
    return with_name(cert, issuer, [](const X509_NAME *name) {
        return name ? xtk::name_text(name) : std::string();
    });
}

const char *kept_text(const xtk_x509_cert *cert, bool issuer)
{
    if (!cert->kept)
        cert->kept = std::make_unique<xtk_x509_cert::texts>();
    std::optional<std::string> &text =
        issuer ? cert->kept->issuer : cert->kept->subject;
    if (!text)
        text = name_text_of(cert, issuer);
    return text->c_str();
}

void pass_text(const xtk_x509_cert *cert, bool issuer, xtk_text_cb use,
               void *arg)
{
    const std::optional<std::string> *kept =
        !cert->kept ? nullptr
                    : issuer ? &cert->kept->issuer : &cert->kept->subject;
    if (kept && *kept)
        use((*kept)->c_str(), arg);
    else
        use(name_text_of(cert, issuer).c_str(), arg);
}

xtk::general_names_ptr alt_names_of(const xtk_x509_cert *cert)
{
    if (!cert->read_whole && !cert->extensions_decoded)
        return cert->alt_names.size == 0
                   ? nullptr
                   : decode_stored<xtk::general_names_ptr>(
                         cert, cert->alt_names, d2i_GENERAL_NAMES);
    const xtk::cert_extensions extensions = xtk::extensions_of(cert);
    X509_EXTENSION *alt_names =
        xtk::find_extension(extensions.list, NID_subject_alt_name, nullptr);
    return alt_names == nullptr ? nullptr
                                : xtk::decode_value<xtk::general_names_ptr>(
                                      alt_names, d2i_GENERAL_NAMES);
}

bool is_certificate_label(const char *label)
{
    return std::strcmp(label, PEM_STRING_X509) == 0 ||
           std::strcmp(label, PEM_STRING_X509_OLD) == 0;
}

// Every certificate block, or nothing: a file with one broken block is
// refused whole, so that its owner hears of it.
bool read_pem(const unsigned char *bytes, size_t count,
              std::vector<cert_owner> &certs)
{
    if (count > INT_MAX)
        return false;
    xtk::bio_ptr bio(BIO_new_mem_buf(bytes, static_cast<int>(count)));
    if (!bio)
        return false;
    for (;;) {
        char *label = nullptr;
        char *header = nullptr;
        unsigned char *data = nullptr;
        long length = 0;
        ERR_clear_error();
        const int read =
            PEM_read_bio(bio.get(), &label, &header, &data, &length);
        const xtk::openssl_text label_owner(label);
        const xtk::openssl_text header_owner(header);
        const xtk::openssl_bytes data_owner(data);
        if (read != 1) {
            const unsigned long error = ERR_peek_last_error();
            return ERR_GET_LIB(error) == ERR_LIB_PEM &&
                   ERR_GET_REASON(error) == PEM_R_NO_START_LINE;
        }
        if (!is_certificate_label(label))
            continue;
        cert_owner cert =
            length > 0 ? make_cert(data, static_cast<size_t>(length)) : nullptr;
        if (!cert)
            return false;
        certs.push_back(std::move(cert));
    }
}

} // namespace

bool xtk_x509_cert_decode_all(std::span<const unsigned char> bytes,
                              void (*found)(xtk_cert_ptr cert, void *arg),
                              void *arg)
{
    const unsigned char *data = bytes.data();
    const size_t count = bytes.size();
    if (data == nullptr || count == 0)
        return false;
    std::vector<cert_owner> certs;
    bool ok = false;
    if (looks_like_pem(data, count)) {
        ok = read_pem(data, count, certs);
    } else {
        cert_owner cert = make_cert(data, count);
        ok = cert != nullptr;
        if (ok)
            certs.push_back(std::move(cert));
    }
    ERR_clear_error();
    if (!ok || certs.empty())
        return false;
    for (cert_owner &cert : certs)
        if (found != nullptr)
            found(xtk_cert_ptr(cert.release()), arg);
    return true;
}

void xtk_x509_cert_free(xtk_x509_cert *cert)
{
    delete cert;
}

const char *xtk_x509_cert_subject(const xtk_x509_cert *cert)
{
    return kept_text(cert, false);
}

const char *xtk_x509_cert_issuer(const xtk_x509_cert *cert)
{
    return kept_text(cert, true);
}

void xtk_x509_cert_pass_subject(const xtk_x509_cert *cert, xtk_text_cb use,
                                void *arg)
{
    pass_text(cert, false, use, arg);
}

void xtk_x509_cert_pass_issuer(const xtk_x509_cert *cert, xtk_text_cb use,
                               void *arg)
{
    pass_text(cert, true, use, arg);
}

std::optional<unsigned long> xtk_x509_cert_subject_hash(const xtk_x509_cert *cert)
{
    if (!cert->subject_hashed)
        return std::nullopt;
    return cert->subject_hash;
}

size_t xtk_x509_cert_subject_digest(const xtk_x509_cert *cert)
{
    return cert->subject_digest;
}

size_t xtk_text_digest(std::string_view text)
{
    return std::hash<std::string_view>()(text);
}

std::span<const unsigned char> xtk_x509_cert_issuer_der(const xtk_x509_cert *cert)
{
    const auto *der = reinterpret_cast<const unsigned char *>(cert->der.data());
    if (!cert->read_whole)
        return {der + cert->issuer.at, cert->issuer.size};
    const unsigned char *encoding = nullptr;
    size_t length = 0;
    if (X509_NAME_get0_der(X509_get_issuer_name(cert->whole.get()), &encoding,
                           &length) != 1)
        return {};
    return {encoding, length};
}

xtk_name_list_ptr xtk_x509_cert_subject_alt_names(const xtk_x509_cert *cert)
{
    const xtk::general_names_ptr names = alt_names_of(cert);
    return xtk_name_list_ptr(
        xtk::name_list_head(xtk::make_name_list(names.get()).release()));
}

void xtk_x509_name_list_free(xtk_general_name *list)
{
    if (list != nullptr)
        delete list->list;
}

bool xtk_x509_cert_get_serial_number(const xtk_x509_cert *cert,
                                     xtk_mprz *integer)
{
    if (cert->read_whole)
        return xtk::mprz_set_asn1_integer(integer,
                                          X509_get0_serialNumber(cert->whole.get()));
    const auto serial =
        decode_stored<xtk::asn1_integer_ptr>(cert, cert->serial, d2i_ASN1_INTEGER);
    return xtk::mprz_set_asn1_integer(integer, serial.get());
}

bool xtk_x509_cert_may_sign_crls(const xtk_x509_cert *cert)
{
    return cert != nullptr && cert->may_sign_crls;
}

EVP_PKEY *xtk::cert_key(const xtk_x509_cert *cert)
{
    if (!cert->whole)
        cert->whole = xtk::decode_bytes<xtk::x509_ptr>(
            reinterpret_cast<const unsigned char *>(cert->der.data()),
            cert->der.size(), d2i_X509);
    return cert->whole ? X509_get0_pubkey(cert->whole.get()) : nullptr;
}

bool xtk_x509_cert_verify(const xtk_x509_cert *cert, const xtk_x509_cert *issuer)
{
    if (cert == nullptr || issuer == nullptr)
        return false;
    EVP_PKEY *key = xtk::cert_key(issuer);
    // Decodes the certificate whole, as X509_verify takes it; its own key
    // does not matter.
    (void)xtk::cert_key(cert);
    const bool verified = key != nullptr && cert->whole &&
                          X509_verify(cert->whole.get(), key) == 1;
    ERR_clear_error();
    return verified;
}

xtk::cert_extensions xtk::extensions_of(const xtk_x509_cert *cert)
{
    cert_extensions out;
    if (cert->read_whole) {
        out.list = X509_get0_extensions(cert->whole.get());
    } else if (cert->extensions.size != 0) {
        out.decoded = decode_stored<extensions_ptr>(cert, cert->extensions,
                                                    d2i_X509_EXTENSIONS);
        out.list = out.decoded.get();
    }
    return out;
}

std::optional<std::string> xtk::cert_name_form(const xtk_x509_cert *cert, bool issuer)
{
    if (!cert->read_whole) {
        const auto *der = reinterpret_cast<const unsigned char *>(cert->der.data());
        const xtk_x509_cert::part part = issuer ? cert->issuer : cert->subject;
        if (std::optional<std::string> form = simple_name_form({der + part.at, part.size}))
            return form;
    }
    return with_name(cert, issuer, [](const X509_NAME *name) {
        return name ? name_form(name) : std::nullopt;
    });
}

xtk::name_ptr xtk::cert_name(const xtk_x509_cert *cert, bool issuer)
{
    if (cert->read_whole) {
        const X509_NAME *name = issuer ? X509_get_issuer_name(cert->whole.get())
                                       : X509_get_subject_name(cert->whole.get());
        return name_ptr(X509_NAME_dup(name));
    }
    return decode_stored<name_ptr>(cert, issuer ? cert->issuer : cert->subject,
                                   d2i_X509_NAME);
}

xtk_cert_coverage_key xtk_x509_cert_coverage_key(const xtk_x509_cert *cert)
{
    // A certificate whose parts the reader did not find is its own key; no
    // certificate's DER is any other's issuer name.
    xtk_cert_coverage_key key;
    if (cert->read_whole || cert->extensions_decoded) {
        key.parts[0] = xtk_x509_cert_der(cert);
        return key;
    }
    const auto *der = reinterpret_cast<const unsigned char *>(cert->der.data());
    const xtk_x509_cert::part parts[] = {cert->issuer, cert->authority_key_id,
                                         cert->crl_points, cert->basic_constraints};
    for (size_t i = 0; i < key.parts.size(); i++)
        key.parts[i] = {der + parts[i].at, parts[i].size};
    return key;
}

bool xtk_cert_coverage_key::operator==(const xtk_cert_coverage_key &other) const
{
    return std::equal(parts.begin(), parts.end(), other.parts.begin(),
                      [](std::span<const unsigned char> a, std::span<const unsigned char> b) {
                          return std::equal(a.begin(), a.end(), b.begin(), b.end());
                      });
}

size_t xtk_cert_coverage_key_hash::operator()(const xtk_cert_coverage_key &key) const
{
    size_t seed = 0;
    for (std::span<const unsigned char> part : key.parts)
        seed = seed * 31 + std::hash<std::string_view>()(
                               {reinterpret_cast<const char *>(part.data()), part.size()});
    return seed;
}

bool xtk_testing_read_whole(const xtk_x509_cert *cert)
{
    return cert != nullptr && cert->read_whole;
}

std::span<const unsigned char> xtk_x509_cert_der(const xtk_x509_cert *cert)
{
    return {reinterpret_cast<const unsigned char *>(cert->der.data()),
            cert->der.size()};
}

bool xtk_x509_cert_subject_attributes(const xtk_x509_cert *cert,
                                      const char *key, xtk_attribute_cb found,
                                      void *arg)
{
    if (cert == nullptr)
        return false;
    if (!cert->read_whole) {
        const auto *der =
            reinterpret_cast<const unsigned char *>(cert->der.data());
        const std::optional<int> result = xtk::der_name_attributes(
            {der + cert->subject.at, cert->subject.size}, key, found, arg);
        if (result)
            return *result == 1;
    }
    return with_name(cert, false, [&](const X509_NAME *subject) {
        return subject && xtk::name_attributes(subject, key, found, arg) == 1;
    });
}
