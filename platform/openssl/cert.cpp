// Certificates for the store: PEM files of any number of them, or one DER.
#include <climits>
#include <cstring>
#include <utility>
#include <vector>

#include <openssl/err.h>
#include <openssl/pem.h>

#include "platform/openssl/internal.h"

namespace {

using cert_owner = std::unique_ptr<xtk_x509_cert>;

// Only white space may come before the marker; any other leading text makes the caller take the
// bytes for DER.
bool looks_like_pem(const unsigned char *bytes, size_t count)
{
    static const char begin[] = "-----BEGIN";
    size_t i = 0;
    while (i < count && xtk::is_c_space(bytes[i]))
        ++i;
    // sizeof counts the closing NUL, so sizeof begin - 1 is the 10 characters compared. The length
    // test comes first to keep memcmp inside the bytes.
    return count - i >= sizeof begin - 1 &&
           std::memcmp(bytes + i, begin, sizeof begin - 1) == 0;
}

// Decodes one DER certificate and fills in at once what the accessors hand out later: the names,
// the subject hash, the alternative names and a copy of the bytes. Null unless the bytes are
// exactly one certificate.
cert_owner make_cert(const unsigned char *der, size_t count)
{
    if (count == 0 || count > LONG_MAX)
        return nullptr;
    const unsigned char *p = der;
    xtk::x509_ptr x509(d2i_X509(nullptr, &p, static_cast<long>(count)));
    // d2i_X509 moves p past what it read, so p short of the end means trailing bytes.
    if (!x509 || p != der + count)
        return nullptr;
    cert_owner cert(new xtk_x509_cert);
    const X509_NAME *subject = X509_get_subject_name(x509.get());
    cert->subject = xtk::name_text(subject);
    cert->issuer = xtk::name_text(X509_get_issuer_name(x509.get()));
    int ok = 0;
    const unsigned long hash = X509_NAME_hash_ex(subject, nullptr, nullptr, &ok);
    // 0 stands for a hash that could not be computed.
    cert->subject_hash = ok ? hash : 0;
    X509_EXTENSION *alt_names = xtk::find_extension(
        X509_get0_extensions(x509.get()), NID_subject_alt_name, nullptr);
    if (alt_names != nullptr) {
        const auto names = xtk::decode_value<xtk::general_names_ptr>(
            alt_names, d2i_GENERAL_NAMES);
        cert->alt_names = xtk::make_name_list(names.get());
    }
    cert->der.assign(reinterpret_cast<const char *>(der), count);
    // Given up only here, since the calls above still read through x509.
    cert->cert = std::move(x509);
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
    // BIO_new_mem_buf takes its length as an int, so a larger count would not survive the cast.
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
        // The queue must be empty before each read: the test after a failed read looks at the last
        // error, and a stale one could be mistaken for the end of the file.
        ERR_clear_error();
        const int read =
            PEM_read_bio(bio.get(), &label, &header, &data, &length);
        // The owners take the buffers on each pass, so that every continue and return below frees
        // them.
        const xtk::openssl_text label_owner(label);
        const xtk::openssl_text header_owner(header);
        const xtk::openssl_bytes data_owner(data);
        if (read != 1) {
            const unsigned long error = ERR_peek_last_error();
            // "No start line" is how the reader says that no further block follows, so it counts
            // as success; any other error fails the file. Input without a certificate block also
            // ends here as success, with certs empty, which the caller turns into -1.
            return ERR_GET_LIB(error) == ERR_LIB_PEM &&
                   ERR_GET_REASON(error) == PEM_R_NO_START_LINE;
        }
        // Blocks of other kinds, a private key for example, are skipped and do not fail the file.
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

// Returns the number of certificates, or -1 when the input is empty, broken or holds none. The
// whole input is decoded before the first call of found, so a broken third block means that the
// first two are not handed out either.
int xtk_x509_cert_decode_all(const unsigned char *bytes, size_t count,
                             void (*found)(xtk_x509_cert *cert, void *arg),
                             void *arg)
{
    if (bytes == nullptr || count == 0)
        return -1;
    std::vector<cert_owner> certs;
    bool ok = false;
    if (looks_like_pem(bytes, count)) {
        ok = read_pem(bytes, count, certs);
    } else {
        cert_owner cert = make_cert(bytes, count);
        ok = cert != nullptr;
        if (ok)
            certs.push_back(std::move(cert));
    }
    // Even a good PEM file ends with an error in the queue; it is dropped here so that later
    // libcrypto calls do not find it.
    ERR_clear_error();
    if (!ok || certs.empty() || certs.size() > INT_MAX)
        return -1;
    // Each certificate passed to found belongs to the callee, to be freed with xtk_x509_cert_free.
    // Without a callback they are freed with the vector and only the count is returned.
    for (cert_owner &cert : certs)
        if (found != nullptr)
            found(cert.release(), arg);
    return static_cast<int>(certs.size());
}

void xtk_x509_cert_free(xtk_x509_cert *cert)
{
    delete cert;
}

const char *xtk_x509_cert_subject(const xtk_x509_cert *cert)
{
    return cert->subject.c_str();
}

const char *xtk_x509_cert_issuer(const xtk_x509_cert *cert)
{
    return cert->issuer.c_str();
}

unsigned long xtk_x509_cert_subject_hash(const xtk_x509_cert *cert)
{
    return cert->subject_hash;
}

// The list stays the certificate's own. It is rewound on each call, so a caller starts at the
// first name even after an earlier walk.
xtk_general_name *xtk_x509_cert_subject_alt_names(const xtk_x509_cert *cert)
{
    xtk::name_list_rewind(cert->alt_names.get());
    return xtk::name_list_head(cert->alt_names.get());
}

void xtk_x509_cert_get_serial_number(const xtk_x509_cert *cert,
                                     xtk_mprz *integer)
{
    xtk::mprz_set_asn1_integer(integer,
                               X509_get0_serialNumber(cert->cert.get()));
}

int xtk_x509_cert_may_sign_crls(const xtk_x509_cert *cert)
{
    if (cert == nullptr || !cert->cert)
        return 0;
    X509_EXTENSION *usage = xtk::find_extension(
        X509_get0_extensions(cert->cert.get()), NID_key_usage, nullptr);
    // A certificate without the key usage extension does not restrict its key, so it may sign.
    if (usage == nullptr)
        return 1;
    // Only the key usage counts here: another broken extension of the
    // certificate does not take its CRLs away (RFC 5280, 4.2.1.3).
    const auto bits =
        xtk::decode_value<xtk::asn1_string_ptr>(usage, d2i_ASN1_BIT_STRING);
    // Bits count from the most significant one of the first byte: a key usage byte of 0x06 has
    // bits 5 and 6 set, so it allows CRL signing. An extension that does not decode gives 0.
    const int crl_sign = 6;
    return bits && ASN1_BIT_STRING_get_bit(bits.get(), crl_sign) == 1;
}

// The bytes are the certificate's own copy and go with it.
const unsigned char *xtk_x509_cert_der(const xtk_x509_cert *cert,
                                       size_t *count)
{
    *count = cert->der.size();
    return reinterpret_cast<const unsigned char *>(cert->der.data());
}

int xtk_x509_cert_subject_attributes(const xtk_x509_cert *cert,
                                     const char *key, xtk_attribute_cb found,
                                     void *arg)
{
    if (cert == nullptr || !cert->cert)
        return -1;
    return xtk::name_attributes(X509_get_subject_name(cert->cert.get()), key,
                                found, arg);
}
