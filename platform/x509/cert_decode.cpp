// Reading certificates for the store: PEM files of any number of them, or
// one DER.
//
// A certificate is read for selection without its public key, whose
// decoding costs most of libcrypto's time on a certificate: the parts are
// found by the strict DER reader and decoded one by one.  The whole
// certificate is decoded only for its key, to verify a CRL, or when its
// encoding is not the DER that reader takes.  A snapshot keeps what
// libcrypto judged of a certificate, so that a later run makes the same
// object again from its DER without asking libcrypto.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <openssl/err.h>
#include <openssl/pem.h>

#include "platform/values/der.h"
#include "platform/values/packed.h"
#include "platform/x509/internal.h"
#include "platform/x509/testing.h"
#include "platform/x509/x509.hpp"

namespace {

using cert_owner = std::unique_ptr<xtk_x509_cert>;

bool starts_with_begin(const unsigned char *bytes, size_t count)
{
    static const char begin[] = "-----BEGIN";
    return count >= sizeof begin - 1 && std::memcmp(bytes, begin, sizeof begin - 1) == 0;
}

// PEM from its first byte on, but for white space.
bool looks_like_pem(const unsigned char *bytes, size_t count)
{
    size_t i = 0;
    while (i < count && xtk::is_c_space(bytes[i]))
        ++i;
    return starts_with_begin(bytes + i, count - i);
}

// A line that opens armour anywhere: text before the first block (what
// `openssl x509 -text` writes, the comments of a CA bundle) is passed
// over as libcrypto's PEM reader passes it over.
bool holds_pem(const unsigned char *bytes, size_t count)
{
    for (size_t i = 0; i < count; i++)
        if ((i == 0 || bytes[i - 1] == '\n' || bytes[i - 1] == '\r') &&
            starts_with_begin(bytes + i, count - i))
            return true;
    return false;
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

// Where the parts that the certificate keeps lie, from the layout alone:
// a certificate read before is placed again without libcrypto.
void place_parts(const unsigned char *der, const xtk::der::cert_layout &layout,
                 xtk_x509_cert &cert)
{
    if (layout.extensions.tag != 0) {
        cert.extensions = part_of(der, layout.extensions.start,
                                  layout.extensions.size());
        cert.extensions_decoded =
            !find_extension_parts(der, layout.extensions, cert);
    }
    cert.serial = part_of(der, layout.serial.start, layout.serial.size());
    cert.subject = part_of(der, layout.subject.start, layout.subject.size());
    cert.issuer = part_of(der, layout.issuer.start, layout.issuer.size());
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
    }
    cert.may_sign_crls = may_sign_crls(extensions.get());
    describe_subject(subject.get(), cert);
    place_parts(der, layout, cert);
    return true;
}

// libcrypto's decoding of the whole, and nothing read by parts.
cert_owner whole_cert(const unsigned char *der, size_t count)
{
    if (count == 0 || count > LONG_MAX)
        return nullptr;
    cert_owner cert(new xtk_x509_cert);
    if (!read_whole(der, count, *cert))
        return nullptr;
    cert->der.assign(reinterpret_cast<const char *>(der), count);
    return cert;
}

cert_owner make_cert(const unsigned char *der, size_t count)
{
    if (count == 0 || count > LONG_MAX)
        return nullptr;
    cert_owner cert(new xtk_x509_cert);
    xtk::der::cert_layout layout;
    // The parts' places are kept in 32 bits; no certificate comes near.
    // Whatever the parts refuse, libcrypto has the last word.
    if (xtk::switches.whole_certs || count > UINT32_MAX ||
        !xtk::der::find_cert_layout(der, count, layout) ||
        !read_parts(der, layout, *cert))
        return whole_cert(der, count);
    cert->der.assign(reinterpret_cast<const char *>(der), count);
    return cert;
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
    } else if (cert_owner cert = make_cert(data, count)) {
        ok = true;
        certs.push_back(std::move(cert));
    } else if (holds_pem(data, count)) {
        // Only after DER: a certificate's own bytes may hold such a line.
        ok = read_pem(data, count, certs);
    }
    ERR_clear_error();
    if (!ok || certs.empty())
        return false;
    for (cert_owner &cert : certs)
        if (found != nullptr)
            found(xtk_cert_ptr(cert.release()), arg);
    return true;
}

namespace {

constexpr char by_parts = 'P';
constexpr char decoded_whole = 'W';
// The bits of a snapshot's flags byte.
constexpr uint8_t signs_crls = 1, hashed = 2, has_form = 4;

std::span<const unsigned char> as_bytes(std::string_view text)
{
    return {reinterpret_cast<const unsigned char *>(text.data()), text.size()};
}

} // namespace

bool xtk_x509_cert_snapshot(const xtk_x509_cert *cert, std::string &out)
{
    const std::span<const unsigned char> der = xtk_x509_cert_der(cert);
    if (der.size() > UINT32_MAX)
        return false;
    if (cert->read_whole) {
        out += decoded_whole;
        packed::put_bytes(out, der);
        return true;
    }
    // The digest was made from the form of libcrypto's decoding; a form of
    // the DER that differed would index the certificate elsewhere.
    const std::optional<std::string> form = xtk::cert_name_form(cert, false);
    if (xtk_text_digest(form.value_or("")) != cert->subject_digest)
        return false;
    out += by_parts;
    packed::put(out, static_cast<uint8_t>((cert->may_sign_crls ? signs_crls : 0) |
                                          (cert->subject_hashed ? hashed : 0) |
                                          (form ? has_form : 0)));
    packed::put(out, static_cast<uint64_t>(cert->subject_hash));
    packed::put_bytes(out, form.value_or(""));
    packed::put_bytes(out, der);
    return true;
}

xtk_cert_ptr xtk_x509_cert_restore(std::span<const unsigned char> snapshot)
{
    packed::Reader in(snapshot);
    char kind = 0;
    uint8_t flags = 0;
    uint64_t hash = 0;
    std::string_view form, der;
    if (!in.get(kind))
        return nullptr;
    if (kind == decoded_whole) {
        if (!in.get_bytes(der) || !in.done())
            return nullptr;
        return xtk_cert_ptr(whole_cert(as_bytes(der).data(), der.size()).release());
    }
    if (kind != by_parts || !in.get(flags) || !in.get(hash) || !in.get_bytes(form) ||
        !in.get_bytes(der) || !in.done() || (flags & ~(signs_crls | hashed | has_form)) ||
        (!(flags & has_form) && !form.empty()) || (!(flags & hashed) && hash != 0) ||
        hash > ULONG_MAX)
        return nullptr;
    const std::span<const unsigned char> bytes = as_bytes(der);
    xtk::der::cert_layout layout;
    if (bytes.empty() || bytes.size() > LONG_MAX ||
        !xtk::der::find_cert_layout(bytes.data(), bytes.size(), layout))
        return nullptr;
    cert_owner cert(new xtk_x509_cert);
    place_parts(bytes.data(), layout, *cert);
    cert->may_sign_crls = (flags & signs_crls) != 0;
    cert->subject_hashed = (flags & hashed) != 0;
    cert->subject_hash = static_cast<unsigned long>(hash);
    cert->subject_digest = xtk_text_digest(form);
    cert->der.assign(der);
    return xtk_cert_ptr(cert.release());
}
