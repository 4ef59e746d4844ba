/*
 * Builds CRLs and certificates through libcrypto from plain descriptions and returns them as DER
 * bytes. Both makers follow one path: small helpers turn text into libcrypto objects held by
 * owning pointers, the maker copies these into the object under construction, signs it last and
 * encodes it. A library call that fails its check throws, so a test stops instead of going on with
 * half-built input. The signing keys are the only changing state that outlives a call, so objects
 * built with the same key number in one process share a key. The PEM and tag-length-value wrappers
 * are written by hand and accept content that is no valid object.
 */
#include "tests/xtk/builder.h"

#include <map>
#include <memory>
#include <stdexcept>

#include <openssl/asn1.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

namespace xb {
namespace {

// The free function is a template argument, so the deleter holds no state and one template serves
// all the libcrypto types below.
template <auto Free> struct deleter {
    template <typename T> void operator()(T *p) const { Free(p); }
};
template <typename T, auto Free>
using owned = std::unique_ptr<T, deleter<Free>>;

using pkey_ptr = owned<EVP_PKEY, EVP_PKEY_free>;
using name_ptr = owned<X509_NAME, X509_NAME_free>;
using crl_ptr = owned<X509_CRL, X509_CRL_free>;
using x509_ptr = owned<X509, X509_free>;
using revoked_ptr = owned<X509_REVOKED, X509_REVOKED_free>;
using ext_ptr = owned<X509_EXTENSION, X509_EXTENSION_free>;
using object_ptr = owned<ASN1_OBJECT, ASN1_OBJECT_free>;
using octets_ptr = owned<ASN1_OCTET_STRING, ASN1_OCTET_STRING_free>;
using time_ptr = owned<ASN1_TIME, ASN1_TIME_free>;
using integer_ptr = owned<ASN1_INTEGER, ASN1_INTEGER_free>;
using bn_ptr = owned<BIGNUM, BN_free>;

// Callers pass a library result as a bool. A function that reports failure as a negative number
// needs an explicit > 0, because -1 converts to true.
void check(bool ok, const char *what)
{
    if (!ok)
        throw std::runtime_error(std::string("test builder: ") + what);
}

// The 0 lets OBJ_txt2obj take registered names such as "CN" as well as dotted OIDs.
object_ptr object(const std::string &text)
{
    object_ptr o(OBJ_txt2obj(text.c_str(), 0));
    check(o != nullptr, "object");
    return o;
}

// Location -1 appends. Set 0 starts a new RDN and -1 joins the previous one, so {CN, a} followed
// by {OU, b} with same_rdn gives one RDN of two values. The size is passed along, so values may
// hold zero bytes.
name_ptr make_name(const Dn &dn)
{
    name_ptr name(X509_NAME_new());
    check(name != nullptr, "name");
    for (const Attribute &a : dn) {
        const object_ptr type = object(a.type);
        check(X509_NAME_add_entry_by_OBJ(
                  name.get(), type.get(), a.string_type,
                  reinterpret_cast<const unsigned char *>(a.value.data()),
                  static_cast<int>(a.value.size()), -1, a.same_rdn ? -1 : 0),
              "name entry");
    }
    return name;
}

time_ptr make_time(const std::string &text)
{
    time_ptr t(ASN1_TIME_new());
    check(t != nullptr, "time");
    // "250101000000Z" has 13 characters and becomes a UTCTime. Any other length goes to the
    // GeneralizedTime parser, whose refusal ends in the throw below.
    const int ok = text.size() == 13
                       ? ASN1_UTCTIME_set_string(t.get(), text.c_str())
                       : ASN1_GENERALIZEDTIME_set_string(t.get(), text.c_str());
    check(ok == 1, "time text");
    return t;
}

integer_ptr make_integer(const std::string &hex)
{
    // BN_hex2bn allocates the number when handed a null pointer; bn then owns it.
    BIGNUM *raw = nullptr;
    check(BN_hex2bn(&raw, hex.c_str()) > 0, "serial");
    const bn_ptr bn(raw);
    integer_ptr i(BN_to_ASN1_INTEGER(bn.get(), nullptr));
    check(i != nullptr, "integer");
    return i;
}

// The value bytes go into the OCTET STRING unparsed, so a test can build an extension whose
// content does not decode. The extension gets copies of the type and the value, so both owners
// here still free their own.
ext_ptr make_extension(const Extension &e)
{
    octets_ptr value(ASN1_OCTET_STRING_new());
    check(value && ASN1_OCTET_STRING_set(
                       value.get(),
                       reinterpret_cast<const unsigned char *>(e.value.data()),
                       static_cast<int>(e.value.size())),
          "extension value");
    const object_ptr type = object(e.oid);
    ext_ptr ext(X509_EXTENSION_create_by_OBJ(nullptr, type.get(), e.critical,
                                             value.get()));
    check(ext != nullptr, "extension");
    return ext;
}

template <typename T, typename I2d> Bytes encode(T *value, I2d i2d)
{
    // With a null output pointer the i2d function allocates the buffer itself, which is why it is
    // copied and then released with OPENSSL_free.
    unsigned char *out = nullptr;
    const int length = i2d(value, &out);
    check(length > 0, "encoding");
    Bytes bytes(reinterpret_cast<const char *>(out),
                static_cast<size_t>(length));
    OPENSSL_free(out);
    return bytes;
}

} // namespace

// The map keeps ownership, so callers must not free the result. Keys are random, so the bytes of
// signed objects differ from one process to the next.
EVP_PKEY *test_key(int number)
{
    static std::map<int, pkey_ptr> keys;
    pkey_ptr &key = keys[number];
    if (!key)
        key.reset(EVP_EC_gen("P-256"));
    check(key != nullptr, "key");
    return key.get();
}

Bytes make_crl(const Crl &spec)
{
    crl_ptr crl(X509_CRL_new());
    // The version field counts from zero: 1 means version 2, which CRL extensions need.
    check(crl && X509_CRL_set_version(crl.get(), 1), "crl");
    const name_ptr issuer = make_name(spec.issuer);
    check(X509_CRL_set_issuer_name(crl.get(), issuer.get()), "issuer");
    check(X509_CRL_set1_lastUpdate(crl.get(),
                                   make_time(spec.this_update).get()),
          "this update");
    if (!spec.next_update.empty())
        check(X509_CRL_set1_nextUpdate(crl.get(),
                                       make_time(spec.next_update).get()),
              "next update");
    for (const Extension &e : spec.extensions)
        check(X509_CRL_add_ext(crl.get(), make_extension(e).get(), -1),
              "crl extension");
    for (const Entry &entry : spec.entries) {
        revoked_ptr r(X509_REVOKED_new());
        check(r != nullptr, "entry");
        // The setters copy their argument, so the temporaries may die at the end of the statement.
        check(X509_REVOKED_set_serialNumber(
                  r.get(), make_integer(entry.serial_hex).get()),
              "entry serial");
        check(X509_REVOKED_set_revocationDate(r.get(),
                                              make_time(entry.date).get()),
              "entry date");
        for (const Extension &e : entry.extensions)
            check(X509_REVOKED_add_ext(r.get(), make_extension(e).get(), -1),
                  "entry extension");
        // On success the CRL owns the entry, so r lets go only after the check; if the check
        // throws, r still frees it.
        check(X509_CRL_add0_revoked(crl.get(), r.get()), "add entry");
        r.release();
    }
    // Signing comes last because the signature covers every field set above.
    check(X509_CRL_sign(crl.get(), test_key(spec.signer), EVP_sha256()) > 0,
          "sign crl");
    return encode(crl.get(), i2d_X509_CRL);
}

Bytes make_cert(const Cert &spec)
{
    x509_ptr x(X509_new());
    check(x && X509_set_version(x.get(), 2), "cert");
    check(X509_set_serialNumber(x.get(), make_integer(spec.serial_hex).get()),
          "cert serial");
    const name_ptr subject = make_name(spec.subject);
    // An empty issuer means the subject's own name; with key and signer both left at 0 the
    // certificate is self-signed.
    const name_ptr issuer = make_name(spec.issuer.empty() ? spec.subject
                                                          : spec.issuer);
    check(X509_set_subject_name(x.get(), subject.get()) &&
              X509_set_issuer_name(x.get(), issuer.get()),
          "cert names");
    // Valid from a day ago until 365 days ahead, measured from the moment of the call.
    check(X509_gmtime_adj(X509_getm_notBefore(x.get()), -86400) &&
              X509_gmtime_adj(X509_getm_notAfter(x.get()), 86400L * 365),
          "cert validity");
    check(X509_set_pubkey(x.get(), test_key(spec.key)), "cert key");
    for (const Extension &e : spec.extensions)
        check(X509_add_ext(x.get(), make_extension(e).get(), -1),
              "cert extension");
    check(X509_sign(x.get(), test_key(spec.signer), EVP_sha256()) > 0,
          "sign cert");
    return encode(x.get(), i2d_X509);
}

Bytes to_pem(const Bytes &der, const std::string &label)
{
    static const char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string body;
    // Three bytes become four characters, and = stands in for missing ones. The single byte 0x41
    // gives the word 0x410000, whose top two groups are both 16, so the result is "QQ==".
    for (size_t i = 0; i < der.size(); i += 3) {
        unsigned word = static_cast<unsigned char>(der[i]) << 16;
        if (i + 1 < der.size())
            word |= static_cast<unsigned char>(der[i + 1]) << 8;
        if (i + 2 < der.size())
            word |= static_cast<unsigned char>(der[i + 2]);
        body += alphabet[word >> 18];
        body += alphabet[word >> 12 & 63];
        body += i + 1 < der.size() ? alphabet[word >> 6 & 63] : '=';
        body += i + 2 < der.size() ? alphabet[word & 63] : '=';
    }
    std::string pem = "-----BEGIN " + label + "-----\n";
    for (size_t i = 0; i < body.size(); i += 64)
        pem += body.substr(i, 64) + "\n";
    return pem + "-----END " + label + "-----\n";
}

// Lengths take the shortest form: 200 bytes are written as 81 C8, 300 as 82 01 2C. Content of
// 65536 bytes or more throws.
Bytes tlv(unsigned char tag, const Bytes &content)
{
    Bytes out(1, static_cast<char>(tag));
    const size_t n = content.size();
    if (n < 0x80) {
        out += static_cast<char>(n);
    } else if (n < 0x100) {
        out += '\x81';
        out += static_cast<char>(n);
    } else {
        check(n < 0x10000, "tlv length");
        out += '\x82';
        out += static_cast<char>(n >> 8);
        out += static_cast<char>(n & 0xFF);
    }
    return out + content;
}

Bytes name_der(const Dn &name)
{
    return encode(make_name(name).get(), i2d_X509_NAME);
}

Bytes oid_der(const std::string &dotted)
{
    return encode(object(dotted).get(), i2d_ASN1_OBJECT);
}

} // namespace xb
