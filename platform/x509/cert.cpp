// Certificates for the store: what the selection, the attachment and the
// verification read of one (cert_decode.cpp reads them).  A part is decoded
// when it is asked for, from the bytes the certificate keeps.
#include <algorithm>
#include <functional>
#include <string_view>

#include <openssl/err.h>

#include "platform/x509/internal.h"
#include "platform/x509/testing.h"
#include "platform/x509/x509.hpp"

namespace {

// Answers questions about one certificate from the DER it keeps: names, serial number, extensions,
// key and signature. A certificate read by parts has the place of each part recorded, and an
// answer decodes just that slice; one with read_whole set answers from its X509 object. cert_key
// may fill whole later without setting read_whole, so such a certificate goes on answering by
// parts. The kept texts and whole are caches that functions taking a const certificate fill on
// first use.
template <typename Ptr, typename D2i>
Ptr decode_stored(const xtk_x509_cert *cert, xtk_x509_cert::part part,
                  D2i d2i)
{
    const auto *der = reinterpret_cast<const unsigned char *>(cert->der.data());
    return xtk::decode_bytes<Ptr>(der + part.at, part.size, d2i);
}

// A name of the certificate, decoded from its part or taken from the whole.
template <typename Use>
auto with_name(const xtk_x509_cert *cert, bool issuer, Use use)
{
    if (cert->read_whole)
        return use(issuer ? X509_get_issuer_name(cert->whole.get())
                          : X509_get_subject_name(cert->whole.get()));
    // The decoded name is freed when this function returns, so use must not return a pointer into
    // it.
    const auto name = decode_stored<xtk::name_ptr>(
        cert, issuer ? cert->issuer : cert->subject, d2i_X509_NAME);
    // A part that does not decode reaches use as null, so each use must test for it.
    return use(static_cast<const X509_NAME *>(name.get()));
}

std::string name_text_of(const xtk_x509_cert *cert, bool issuer)
{
    return with_name(cert, issuer, [](const X509_NAME *name) {
        return name ? xtk::name_text(name) : std::string();
    });
}

// Makes the text on the first request and keeps it in the certificate, so the returned pointer
// outlives the call but not the certificate.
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

// Takes a kept text if there is one, but keeps no new one. A text made here is gone once the
// callback returns, so the callback must copy what it needs later.
void pass_text(const xtk_x509_cert *cert, bool issuer, xtk_text_cb use,
               void *arg)
{
    const std::optional<std::string> *kept =
        !cert->kept ? nullptr
                    : issuer ? &cert->kept->issuer : &cert->kept->subject;
    // Two tests, because kept may exist with only the other name's text filled in.
    if (kept && *kept)
        use((*kept)->c_str(), arg);
    else
        use(name_text_of(cert, issuer).c_str(), arg);
}

xtk::general_names_ptr alt_names_of(const xtk_x509_cert *cert)
{
    // The recorded place counts only while extensions_decoded is false; the flag is set when the
    // DER reader could not walk the extensions. A size of 0 stands for an absent or empty value.
    if (!cert->read_whole && !cert->extensions_decoded)
        return cert->alt_names.size == 0
                   ? nullptr
                   : decode_stored<xtk::general_names_ptr>(
                         cert, cert->alt_names, d2i_GENERAL_NAMES);
    // This may own the decoded list that alt_names points into, so it has to live until the value
    // is decoded.
    const xtk::cert_extensions extensions = xtk::extensions_of(cert);
    X509_EXTENSION *alt_names =
        xtk::find_extension(extensions.list, NID_subject_alt_name, nullptr);
    return alt_names == nullptr ? nullptr
                                : xtk::decode_value<xtk::general_names_ptr>(
                                      alt_names, d2i_GENERAL_NAMES);
}

} // namespace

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
    // The stored hash is 0 after a failure, which a real hash could be too, so the flag decides.
    if (!cert->subject_hashed)
        return std::nullopt;
    return cert->subject_hash;
}

size_t xtk_x509_cert_subject_digest(const xtk_x509_cert *cert)
{
    return cert->subject_digest;
}

// std::hash promises equal results only within one run, so a digest must not be stored; a snapshot
// stores the name's form, and restoring digests it again.
size_t xtk_text_digest(std::string_view text)
{
    return std::hash<std::string_view>()(text);
}

// The result covers the whole encoded name, tag and length included, and points into the
// certificate, so it must not outlive it.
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
    // Ownership passes to the list's first entry, through which xtk_x509_name_list_free finds the
    // list again.
    return xtk_name_list_ptr(
        xtk::name_list_head(xtk::make_name_list(names.get()).release()));
}

void xtk_x509_name_list_free(xtk_general_name *list)
{
    // The entry points back to the list that holds it, and deleting that list frees the entries
    // together, so a list is freed once.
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
    // A serial that does not decode arrives as null, which sets the integer to zero and returns
    // false.
    return xtk::mprz_set_asn1_integer(integer, serial.get());
}

bool xtk_x509_cert_may_sign_crls(const xtk_x509_cert *cert)
{
    return cert != nullptr && cert->may_sign_crls;
}

EVP_PKEY *xtk::cert_key(const xtk_x509_cert *cert)
{
    // A successful decoding is kept, while a failed one leaves whole null and is tried again on
    // the next call. The key belongs to the X509 object, so the caller must not free it.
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
    // Failed decodings and signature checks leave entries in libcrypto's error queue, where a
    // later call could take them for its own. This also drops entries queued before the call.
    ERR_clear_error();
    return verified;
}

// The list is borrowed from the X509 object, or points into decoded, so the result must be kept
// while the list is in use. It stays null when there are no extensions or they do not decode.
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
        // The form is read straight from the DER where that works; otherwise the name is decoded
        // and its form taken from that.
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
        // The copy gives the caller a name to own, as the decoding below does.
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
    // The other parts stay empty here, so such a key equals only that of a certificate with the
    // same DER.
    if (cert->read_whole || cert->extensions_decoded) {
        key.parts[0] = xtk_x509_cert_der(cert);
        return key;
    }
    const auto *der = reinterpret_cast<const unsigned char *>(cert->der.data());
    // Keys are compared place by place, so this order is part of their meaning, and the list must
    // cover every place in key.parts. A missing extension gives an empty span.
    const xtk_x509_cert::part parts[] = {cert->issuer, cert->authority_key_id,
                                         cert->crl_points, cert->basic_constraints};
    for (size_t i = 0; i < key.parts.size(); i++)
        key.parts[i] = {der + parts[i].at, parts[i].size};
    return key;
}

bool xtk_cert_coverage_key::operator==(const xtk_cert_coverage_key &other) const
{
    // Compares the bytes, not the addresses, so keys from two certificates can be equal. The spans
    // still point into those certificates, which must outlive the key.
    return std::equal(parts.begin(), parts.end(), other.parts.begin(),
                      [](std::span<const unsigned char> a, std::span<const unsigned char> b) {
                          return std::equal(a.begin(), a.end(), b.begin(), b.end());
                      });
}

size_t xtk_cert_coverage_key_hash::operator()(const xtk_cert_coverage_key &key) const
{
    size_t seed = 0;
    // Multiplying by 31 makes a part's position count, and overflow simply wraps. Equal bytes hash
    // alike wherever they lie, as the equality above requires.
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
        // Any result from the DER reader is final, and only 1 means true; without one, the name is
        // decoded and asked instead.
        if (result)
            return *result == 1;
    }
    return with_name(cert, false, [&](const X509_NAME *subject) {
        return subject && xtk::name_attributes(subject, key, found, arg) == 1;
    });
}
