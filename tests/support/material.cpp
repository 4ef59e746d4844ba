/*
 * Builds keys, certificates, CRLs and small DER values with OpenSSL from plain spec structs, so
 * that tests can also ask for odd or contradictory material. The certificate and CRL makers fill
 * an OpenSSL object field by field, add the extensions, sign last and return DER, which can then
 * be wrapped as PEM. Times and keys left unset get defaults relative to now and a shared EC key.
 * Keys live in a cache for the whole process behind a mutex, so the same type and number give the
 * same key in every call. Failures come out as std::runtime_error with OpenSSL's queued errors in
 * the text.
 */
#include "tests/support/material.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <stdexcept>

namespace ts {
namespace {

// The free function is a template argument, so the deleter has no state and need not be passed
// when a pointer is made. Its call operator drops a result such as the int of BIO_free.
template <auto Free> struct deleter {
    template <typename T> void operator()(T *p) const { Free(p); }
};
// Ownership follows OpenSSL's naming: calls with 0 in the name, and stack pushes, take the object
// over, while calls with 1 copy or encode it. An object given to the first kind has to be released
// from its pointer, or it would be freed twice; one given to the second kind has to stay owned
// here.
template <typename T, auto Free> using owned =
    std::unique_ptr<T, deleter<Free>>;

using pkey_ctx_ptr = owned<EVP_PKEY_CTX, EVP_PKEY_CTX_free>;
using pkey_ptr = owned<EVP_PKEY, EVP_PKEY_free>;
using bio_ptr = owned<BIO, BIO_free>;
using bn_ptr = owned<BIGNUM, BN_free>;
using integer_ptr = owned<ASN1_INTEGER, ASN1_INTEGER_free>;
using enumerated_ptr = owned<ASN1_ENUMERATED, ASN1_ENUMERATED_free>;
using time_ptr = owned<ASN1_TIME, ASN1_TIME_free>;
using gentime_ptr = owned<ASN1_GENERALIZEDTIME, ASN1_GENERALIZEDTIME_free>;
using object_ptr = owned<ASN1_OBJECT, ASN1_OBJECT_free>;
using octets_ptr = owned<ASN1_OCTET_STRING, ASN1_OCTET_STRING_free>;
using name_ptr = owned<X509_NAME, X509_NAME_free>;
using gen_ptr = owned<GENERAL_NAME, GENERAL_NAME_free>;
using gens_ptr = owned<GENERAL_NAMES, GENERAL_NAMES_free>;
using ext_ptr = owned<X509_EXTENSION, X509_EXTENSION_free>;
using x509_ptr = owned<X509, X509_free>;
using xtk_crl_ptr = owned<X509_CRL, X509_CRL_free>;
using revoked_ptr = owned<X509_REVOKED, X509_REVOKED_free>;
using basic_ptr = owned<BASIC_CONSTRAINTS, BASIC_CONSTRAINTS_free>;
using bits_ptr = owned<ASN1_BIT_STRING, ASN1_BIT_STRING_free>;
using points_ptr = owned<CRL_DIST_POINTS, CRL_DIST_POINTS_free>;
using point_ptr = owned<DIST_POINT, DIST_POINT_free>;
using akid_ptr = owned<AUTHORITY_KEYID, AUTHORITY_KEYID_free>;
using idp_ptr = owned<ISSUING_DIST_POINT, ISSUING_DIST_POINT_free>;
using pubkey_ptr = owned<X509_PUBKEY, X509_PUBKEY_free>;

// Empties OpenSSL's error queue into the message. Errors left in the queue would otherwise turn up
// in the message of a later, unrelated failure.
[[noreturn]] void fail(const std::string &what)
{
    std::string msg = "test material: " + what;
    char buf[256];
    while (unsigned long e = ERR_get_error()) {
        ERR_error_string_n(e, buf, sizeof buf);
        msg += "; ";
        msg += buf;
    }
    throw std::runtime_error(msg);
}

void check(int ok, const std::string &what)
{
    // OpenSSL reports failure as 0 or as a negative number, -2 for an unsupported operation, so a
    // test for zero alone would let some pass. Success may be more than 1: signing returns the
    // signature's size and a push the new count.
    if (ok <= 0)
        fail(what);
}

// The form for calls that return a pointer. It hands the pointer on, so a call can be checked and
// put into its owner in one expression; it does not take ownership itself.
template <typename P> P check(P p, const std::string &what)
{
    if (!p)
        fail(what);
    return p;
}

// Key generation takes seconds for DSA and RSA; every test in a process
// shares what was made.
std::mutex key_mutex;
// The int only tells keys of one type apart; it has no influence on how a key is generated.
std::map<std::pair<KeyType, int>, std::shared_ptr<EVP_PKEY>> key_cache;
// Has no lock of its own: generate reads and sets it, and is called only from key(), which holds
// key_mutex.
pkey_ptr dsa_params;

// Makes a new key on each call; key() is what remembers it. A type that is neither dsa nor rsa
// gets an EC key on P-256.
pkey_ptr generate(KeyType type)
{
    pkey_ctx_ptr ctx;
    if (type == KeyType::dsa) {
        // DSA keys need domain parameters first, and finding them is the slow part. They are made
        // once and shared by the DSA keys, which still differ from each other.
        if (!dsa_params) {
            pkey_ctx_ptr pctx(
                check(EVP_PKEY_CTX_new_from_name(nullptr, "DSA", nullptr),
                      "DSA context"));
            check(EVP_PKEY_paramgen_init(pctx.get()), "DSA paramgen init");
            check(EVP_PKEY_CTX_set_dsa_paramgen_bits(pctx.get(), 2048),
                  "DSA bits");
            check(EVP_PKEY_CTX_set_dsa_paramgen_q_bits(pctx.get(), 256),
                  "DSA q bits");
            EVP_PKEY *params = nullptr;
            check(EVP_PKEY_paramgen(pctx.get(), &params), "DSA parameters");
            dsa_params.reset(params);
        }
        // A context made from the parameters, rather than from the name DSA, is what carries them
        // into the key generation.
        ctx.reset(check(
            EVP_PKEY_CTX_new_from_pkey(nullptr, dsa_params.get(), nullptr),
            "DSA key context"));
        check(EVP_PKEY_keygen_init(ctx.get()), "DSA keygen init");
    } else if (type == KeyType::rsa) {
        ctx.reset(check(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr),
                        "RSA context"));
        check(EVP_PKEY_keygen_init(ctx.get()), "RSA keygen init");
        check(EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), 2048), "RSA bits");
        bn_ptr e(check(BN_new(), "BIGNUM"));
        check(BN_set_word(e.get(), 65537), "RSA exponent");
        // The set1 call copies the exponent, so e may be freed at the end of this branch, before
        // the key is generated.
        check(EVP_PKEY_CTX_set1_rsa_keygen_pubexp(ctx.get(), e.get()),
              "RSA exponent");
    } else {
        ctx.reset(check(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr),
                        "EC context"));
        check(EVP_PKEY_keygen_init(ctx.get()), "EC keygen init");
        check(EVP_PKEY_CTX_set_group_name(ctx.get(), "P-256"), "EC group");
    }
    // EVP_PKEY_generate allocates a key when the pointer it is given is null.
    EVP_PKEY *k = nullptr;
    check(EVP_PKEY_generate(ctx.get(), &k), "key generation");
    return pkey_ptr(k);
}

integer_ptr integer_from_hex(const std::string &hex)
{
    BIGNUM *raw = nullptr;
    // BN_hex2bn stops at the first character that is not a hex digit and returns how many it used.
    // Comparing that with the length catches trailing rubbish: "0A" uses 2 of 2, "1G" only 1 of 2
    // and fails.
    int used = hex.empty() ? 0 : BN_hex2bn(&raw, hex.c_str());
    // Takes ownership before the check below, so that a number parsed halfway is freed when fail
    // throws.
    bn_ptr bn(raw);
    if (used != static_cast<int>(hex.size()))
        fail("bad hex integer \"" + hex + "\"");
    return integer_ptr(check(BN_to_ASN1_INTEGER(bn.get(), nullptr), "integer"));
}

time_ptr asn1_time(std::time_t t)
{
    // UTCTime for 1950 to 2049 and GeneralizedTime otherwise, as RFC 5280
    // asks and as ASN1_TIME_set chooses.
    return time_ptr(check(ASN1_TIME_set(nullptr, t), "time"));
}

object_ptr object(const std::string &oid)
{
    // The 1 admits only the dotted form, so a name such as "CN" is refused.
    return object_ptr(
        check(OBJ_txt2obj(oid.c_str(), 1), "bad OID \"" + oid + "\""));
}

// Splits at sep, not at an escaped one, and trims blanks around parts;
// escapes stay for unescape, so that parts can be split again.
std::vector<std::string> split(const std::string &text, char sep)
{
    std::vector<std::string> parts;
    size_t start = 0;
    // The index runs one past the last character, so the end of the text closes the last part just
    // as a separator does.
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] == '\\') {
            // Steps over the escaped character too, so it is never compared with sep.
            ++i;
            continue;
        }
        if (i < text.size() && text[i] != sep)
            continue;
        std::string part = text.substr(start, i - start);
        size_t b = part.find_first_not_of(' ');
        size_t e = part.find_last_not_of(' ');
        // A part of nothing but blanks stays in the list as an empty string: "a, ,b" gives three
        // parts, the middle one empty.
        parts.push_back(b == std::string::npos ? ""
                                               : part.substr(b, e - b + 1));
        start = i + 1;
    }
    // For an empty text the loop has pushed one empty part; clearing it makes an empty list mean
    // no items.
    if (text.empty())
        parts.clear();
    return parts;
}

std::string unescape(const std::string &text)
{
    std::string out;
    // Drops each backslash that has a character after it and keeps that character, so "a\,b"
    // becomes "a,b". A backslash at the very end stays.
    for (size_t i = 0; i < text.size(); ++i)
        out += text[i] == '\\' && i + 1 < text.size() ? text[++i] : text[i];
    return out;
}

void add_attribute(X509_NAME *name, const std::string &type,
                   const std::string &value)
{
    auto bytes = reinterpret_cast<const unsigned char *>(value.data());
    int len = static_cast<int>(value.size());
    // The -1 appends the entry and the 0 gives it an RDN of its own, so attributes keep the order
    // in which they are added.
    if (X509_NAME_add_entry_by_txt(name, type.c_str(), MBSTRING_UTF8, bytes,
                                   len, -1, 0))
        return;
    // Not valid UTF-8: OpenSSL refuses to decode such a UTF8String, so the
    // bytes go into a T61String, which any byte string is.
    ERR_clear_error();
    check(X509_NAME_add_entry_by_txt(name, type.c_str(), V_ASN1_T61STRING,
                                     bytes, len, -1, 0),
          "name attribute " + type);
}

name_ptr make_name(const Name &n)
{
    name_ptr name(check(X509_NAME_new(), "name"));
    for (const auto &[type, value] : n)
        add_attribute(name.get(), type, value);
    return name;
}

// The configuration syntax wants a section for a dirName; here it is
// written inline, so that one string holds the whole list.  A backslash
// keeps a following ",", "/" or "\\" from acting as a separator.
gens_ptr make_general_names(const GeneralNames &text)
{
    // For example "DNS:a.example, dirName:O=X/CN=Y" gives two names, the second a directory name
    // with two attributes. Escapes have to survive both splits, which is why values are unescaped
    // only once they are final.
    gens_ptr gens(check(sk_GENERAL_NAME_new_null(), "general names"));
    X509V3_CTX ctx;
    X509V3_set_ctx(&ctx, nullptr, nullptr, nullptr, nullptr, 0);
    X509V3_set_ctx_nodb(&ctx);
    for (const std::string &item : split(text, ',')) {
        // Only the first colon separates type from value, so a URI keeps its own colons. The same
        // goes for the first "=" in a dirName part.
        size_t colon = item.find(':');
        if (colon == std::string::npos)
            fail("bad general name \"" + item + "\"");
        std::string type = item.substr(0, colon);
        std::string value = item.substr(colon + 1);
        gen_ptr gen;
        if (type == "dirName") {
            name_ptr dn(check(X509_NAME_new(), "name"));
            for (const std::string &pair : split(value, '/')) {
                size_t eq = pair.find('=');
                if (eq == std::string::npos)
                    fail("bad dirName part \"" + pair + "\"");
                add_attribute(dn.get(), pair.substr(0, eq),
                              unescape(pair.substr(eq + 1)));
            }
            gen.reset(check(GENERAL_NAME_new(), "general name"));
            // The set0 call takes the name over and returns nothing to check, so dn is released in
            // the call itself.
            GENERAL_NAME_set0_value(gen.get(), GEN_DIRNAME, dn.release());
        } else {
            value = unescape(value);
            // CONF_VALUE wants writable strings; type and value are locals that outlive the call
            // below.
            CONF_VALUE cv{nullptr, type.data(), value.data()};
            gen.reset(check(v2i_GENERAL_NAME(nullptr, &ctx, &cv),
                            "bad general name \"" + item + "\""));
        }
        check(sk_GENERAL_NAME_push(gens.get(), gen.get()), "general names");
        // The release comes after the checked push: if the push fails, gen still owns the name and
        // frees it.
        gen.release();
    }
    return gens;
}

ext_ptr raw_extension(const RawExtension &raw)
{
    object_ptr obj = object(raw.oid);
    octets_ptr os(check(ASN1_OCTET_STRING_new(), "octet string"));
    // The value goes in byte for byte and is not checked to be DER, so a test can give an
    // extension a malformed body.
    check(ASN1_OCTET_STRING_set(
              os.get(),
              reinterpret_cast<const unsigned char *>(raw.value.data()),
              static_cast<int>(raw.value.size())),
          "octet string");
    // The extension takes copies of the OID and of the octets, so both locals may be freed on
    // return.
    return ext_ptr(check(X509_EXTENSION_create_by_OBJ(nullptr, obj.get(),
                                                      raw.critical, os.get()),
                         "extension " + raw.oid));
}

template <typename T, int (*I2d)(const T *, unsigned char **)>
Bytes encode(const T *obj)
{
    // The first call, without a buffer, only returns the length; the second one writes.
    int len = I2d(obj, nullptr);
    check(len, "encoding");
    Bytes out(static_cast<size_t>(len), '\0');
    // The i2d functions move the pointer they are given past what they wrote, so they get a copy
    // and not the start of the buffer.
    auto p = reinterpret_cast<unsigned char *>(out.data());
    check(I2d(obj, &p), "encoding");
    return out;
}

revoked_ptr make_revoked(const Revoked &r, std::time_t now)
{
    revoked_ptr rev(check(X509_REVOKED_new(), "revoked entry"));
    integer_ptr serial = integer_from_hex(r.serial_hex);
    check(X509_REVOKED_set_serialNumber(rev.get(), serial.get()),
          "entry serial");
    // A date of 0 means an hour before now. The caller passes now, so the entries of one CRL count
    // from the same moment.
    time_ptr date = asn1_time(r.date ? r.date : now - 3600);
    check(X509_REVOKED_set_revocationDate(rev.get(), date.get()),
          "revocation date");
    if (r.reason) {
        enumerated_ptr e(check(ASN1_ENUMERATED_new(), "enumerated"));
        // The number is written as given, so a test can also use a reason code that no standard
        // assigns.
        check(ASN1_ENUMERATED_set(e.get(), *r.reason), "reason");
        check(X509_REVOKED_add1_ext_i2d(rev.get(), NID_crl_reason, e.get(),
                                        r.reason_critical, 0),
              "reason code");
    }
    if (r.hold_oid) {
        object_ptr obj = object(*r.hold_oid);
        check(X509_REVOKED_add1_ext_i2d(rev.get(), NID_hold_instruction_code,
                                        obj.get(), r.hold_critical, 0),
              "hold instruction");
    }
    if (r.invalidity) {
        // This is a GeneralizedTime whatever the year, as RFC 5280 asks for the invalidity date,
        // unlike the revocation date, whose form depends on the year.
        gentime_ptr t(check(ASN1_GENERALIZEDTIME_set(nullptr, *r.invalidity),
                            "invalidity date"));
        check(X509_REVOKED_add1_ext_i2d(rev.get(), NID_invalidity_date, t.get(),
                                        r.invalidity_critical, 0),
              "invalidity date");
    }
    // Marked critical without a choice, as RFC 5280 demands for this extension: a reader who
    // ignores it would lay the entry to the wrong issuer.
    if (!r.certificate_issuer.empty())
        check(X509_REVOKED_add1_ext_i2d(rev.get(), NID_certificate_issuer,
                                        make_general_names(r.certificate_issuer).get(), 1, 0),
              "certificate issuer");
    // These are appended behind the others without a look for duplicates, so a test can repeat an
    // extension. The add1 calls above, with their flag of 0, refuse one that is already there.
    for (const RawExtension &raw : r.extra)
        check(X509_REVOKED_add_ext(rev.get(), raw_extension(raw).get(), -1),
              "entry extension");
    return rev;
}

const char b64[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

std::shared_ptr<EVP_PKEY> key(KeyType type, int kind)
{
    // The lock is held while a key is generated, so a second thread that asks for the same key
    // waits and gets it instead of making another.
    std::lock_guard lock(key_mutex);
    auto &slot = key_cache[{type, kind}];
    // When generate throws, the slot stays empty in the map and the next call tries again.
    if (!slot)
        slot = generate(type);
    return slot;
}

Bytes public_key_der(const std::shared_ptr<EVP_PKEY> &k)
{
    // This is the whole SubjectPublicKeyInfo, algorithm included, unlike the bits that key_id
    // hashes.
    return encode<EVP_PKEY, i2d_PUBKEY>(k.get());
}

Bytes key_id(const std::shared_ptr<EVP_PKEY> &k)
{
    X509_PUBKEY *raw = nullptr;
    // Allocates the structure through raw, which pubkey owns from the next line on.
    check(X509_PUBKEY_set(&raw, k.get()), "public key");
    pubkey_ptr pubkey(raw);
    const unsigned char *bits = nullptr;
    int length = 0;
    // The bits belong to pubkey, which therefore has to live until the digest is made.
    check(X509_PUBKEY_get0_param(nullptr, &bits, &length, nullptr, pubkey.get()),
          "public key bits");
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    // SHA-1 over the key bits alone is the common way RFC 5280 describes to derive a key
    // identifier. The result is 20 raw bytes, not hex.
    check(EVP_Digest(bits, static_cast<size_t>(length), digest, &size, EVP_sha1(), nullptr),
          "key identifier");
    return Bytes(reinterpret_cast<const char *>(digest), size);
}

Bytes private_key_pem(const std::shared_ptr<EVP_PKEY> &k)
{
    bio_ptr out(check(BIO_new(BIO_s_mem()), "memory BIO"));
    // No cipher is given, so the key is written unencrypted.
    check(PEM_write_bio_PrivateKey(out.get(), k.get(), nullptr, nullptr, 0, nullptr,
                                   nullptr),
          "private key PEM");
    char *data = nullptr;
    // The data still belongs to the BIO; the return copies it before the BIO is freed.
    long size = BIO_get_mem_data(out.get(), &data);
    return Bytes(data, static_cast<size_t>(size));
}

std::shared_ptr<EVP_PKEY> key_from_pem(const Bytes &pem)
{
    bio_ptr in(check(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())),
                     "memory BIO"));
    EVP_PKEY *k = PEM_read_bio_PrivateKey(in.get(), nullptr, nullptr, nullptr);
    if (!k)
        fail("no private key in the PEM text");
    // The shared pointer takes over the deleter of pkey_ptr. The key does not enter the cache, so
    // each call returns an object of its own.
    return pkey_ptr(k);
}

Bytes der_integer(long value)
{
    integer_ptr i(check(ASN1_INTEGER_new(), "integer"));
    check(ASN1_INTEGER_set_int64(i.get(), value), "integer");
    // The result has tag and length in front: 5 gives the bytes 02 01 05, and 128 gives 02 02 00
    // 80, with a zero byte to keep it positive.
    return encode<ASN1_INTEGER, i2d_ASN1_INTEGER>(i.get());
}

Bytes der_null()
{
    // The length is given because the second byte is zero, where a plain string literal would end.
    return Bytes("\x05\x00", 2);
}

// A distribution point name with the URLs as its full names; built
// directly, so that a test can give any bytes.
DIST_POINT_NAME *point_name(const std::vector<std::string> &urls)
{
    DIST_POINT_NAME *point = check(DIST_POINT_NAME_new(), "distribution point name");
    // Type 0 selects the full name in the union, so it has to agree with the member set at the
    // end.
    point->type = 0;
    gens_ptr names(check(sk_GENERAL_NAME_new_null(), "general names"));
    for (const std::string &url : urls) {
        gen_ptr name(check(GENERAL_NAME_new(), "general name"));
        ASN1_IA5STRING *text = check(ASN1_IA5STRING_new(), "URI");
        // The name owns the text before it is filled, so a failure in the next step frees both.
        // The text pointer stays usable meanwhile.
        GENERAL_NAME_set0_value(name.get(), GEN_URI, text);
        check(ASN1_STRING_set(text, url.data(), static_cast<int>(url.size())),
              "URI");
        check(sk_GENERAL_NAME_push(names.get(), name.get()), "general names");
        name.release();
    }
    point->name.fullname = names.release();
    return point;
}

// ReasonFlags from IdpSpec's form of them.
ASN1_BIT_STRING *reason_flags(int flags)
{
    ASN1_BIT_STRING *bits = check(ASN1_BIT_STRING_new(), "reasons");
    // Bits 0 to 7 of the ASN.1 string are 0x80 down to 0x01 in flags, and bit 8 is 0x8000. So 0x60
    // sets bits 1 and 2, which are keyCompromise and cACompromise.
    for (int bit = 0; bit < 9; ++bit)
        if (flags & (bit < 8 ? 0x80 >> bit : 0x8000))
            check(ASN1_BIT_STRING_set_bit(bits, bit, 1), "reasons");
    return bits;
}

// One distribution point per URL, each with the URL as its full name, the
// CRL issuer where one is given and its reasons where given; with no URL,
// one with the CRL issuer alone.
points_ptr distribution_points(const std::vector<std::string> &urls,
                               const GeneralNames &crl_issuer = {},
                               const std::vector<std::optional<int>> &reasons = {})
{
    points_ptr points(check(sk_DIST_POINT_new_null(), "distribution points"));
    std::vector<const std::string *> names;
    for (const std::string &url : urls)
        names.push_back(&url);
    // The null entry stands for a point without a URL and gives the loop below its one pass.
    if (names.empty())
        names.push_back(nullptr);
    for (const std::string *url : names) {
        point_ptr point(check(DIST_POINT_new(), "distribution point"));
        if (url)
            point->distpoint = point_name({*url});
        if (!crl_issuer.empty())
            point->CRLissuer = make_general_names(crl_issuer).release();
        // The number of points already pushed is the index of this one. The reasons list may be
        // shorter than the URLs; a point beyond its end, or with an empty entry, gets no reasons.
        const size_t k = static_cast<size_t>(sk_DIST_POINT_num(points.get()));
        if (k < reasons.size() && reasons[k])
            point->reasons = reason_flags(*reasons[k]);
        check(sk_DIST_POINT_push(points.get(), point.get()), "distribution points");
        point.release();
    }
    return points;
}

void add_distribution_points(X509 *cert, int nid,
                             const std::vector<std::string> &urls,
                             const GeneralNames &crl_issuer = {},
                             const std::vector<std::optional<int>> &reasons = {})
{
    // Without this return, distribution_points would make one empty point and each certificate
    // would carry the extension. Reasons alone do not bring it about.
    if (urls.empty() && crl_issuer.empty())
        return;
    check(X509_add1_ext_i2d(cert, nid, distribution_points(urls, crl_issuer, reasons).get(),
                            0, 0),
          "distribution points extension");
}

octets_ptr octets(const Bytes &bytes)
{
    octets_ptr os(check(ASN1_OCTET_STRING_new(), "octet string"));
    check(ASN1_OCTET_STRING_set(os.get(), reinterpret_cast<const unsigned char *>(bytes.data()),
                                static_cast<int>(bytes.size())),
          "octet string");
    return os;
}

akid_ptr authority_key_id(const Bytes &id)
{
    akid_ptr akid(check(AUTHORITY_KEYID_new(), "authority key identifier"));
    // Only the key identifier is set; the issuer name and serial number that the extension could
    // also hold stay absent.
    akid->keyid = octets(id).release();
    return akid;
}

idp_ptr issuing_point(const IdpSpec &spec)
{
    idp_ptr idp(check(ISSUING_DIST_POINT_new(), "issuing distribution point"));
    if (!spec.urls.empty())
        idp->distpoint = point_name(spec.urls);
    // 0xff is how DER writes TRUE; a zero is the default and is left out of the encoding. The
    // flags are not checked against each other, so a test can set a combination that contradicts
    // itself.
    idp->onlyuser = spec.only_user ? 0xff : 0;
    idp->onlyCA = spec.only_ca ? 0xff : 0;
    idp->onlyattr = spec.only_attribute ? 0xff : 0;
    idp->indirectCRL = spec.indirect ? 0xff : 0;
    if (spec.reasons)
        idp->onlysomereasons = reason_flags(*spec.reasons);
    return idp;
}

Bytes make_cert_der(const CertSpec &spec)
{
    std::time_t now = std::time(nullptr);
    std::shared_ptr<EVP_PKEY> subject_key =
        spec.key ? spec.key : key(KeyType::ec, 0);
    // With neither key nor signer given, the certificate is self-signed with EC key 0, and its
    // issuer defaults to its own subject. To issue under another certificate, a spec has to name
    // both issuer and signer, as nothing checks that they fit together.
    std::shared_ptr<EVP_PKEY> signer = spec.signer ? spec.signer : subject_key;

    x509_ptr cert(check(X509_new(), "certificate"));
    check(X509_set_version(cert.get(), X509_VERSION_3), "version");
    integer_ptr serial = integer_from_hex(spec.serial_hex);
    check(X509_set_serialNumber(cert.get(), serial.get()), "serial");
    name_ptr subject = make_name(spec.subject);
    name_ptr issuer =
        spec.issuer ? make_name(*spec.issuer) : make_name(spec.subject);
    check(X509_set_subject_name(cert.get(), subject.get()), "subject");
    check(X509_set_issuer_name(cert.get(), issuer.get()), "issuer");
    // Zero stands for the default here, so the validity runs from a day ago to 365 days ahead
    // unless the spec says otherwise.
    time_ptr nb = asn1_time(spec.not_before ? spec.not_before : now - 86400);
    time_ptr na =
        asn1_time(spec.not_after ? spec.not_after : now + 365 * 86400);
    check(X509_set1_notBefore(cert.get(), nb.get()), "notBefore");
    check(X509_set1_notAfter(cert.get(), na.get()), "notAfter");
    check(X509_set_pubkey(cert.get(), subject_key.get()), "public key");

    if (spec.ca) {
        basic_ptr bc(check(BASIC_CONSTRAINTS_new(), "basic constraints"));
        bc->ca = 0xff;
        check(X509_add1_ext_i2d(cert.get(), NID_basic_constraints, bc.get(), 1,
                                0),
              "basic constraints");
        bits_ptr ku(check(ASN1_BIT_STRING_new(), "key usage"));
        // Setting a bit to 0 leaves it clear, so with both flags off the CA still has a key usage
        // extension, but one that allows neither signing certificates nor signing CRLs.
        check(ASN1_BIT_STRING_set_bit(ku.get(), 5, spec.cert_sign ? 1 : 0),
              "key usage");  // keyCertSign
        check(ASN1_BIT_STRING_set_bit(ku.get(), 6, spec.crl_sign ? 1 : 0),
              "key usage");  // cRLSign
        check(X509_add1_ext_i2d(cert.get(), NID_key_usage, ku.get(), 1, 0),
              "key usage");
    } else if (spec.crl_signer) {
        bits_ptr ku(check(ASN1_BIT_STRING_new(), "key usage"));
        // Without crl_sign, bit 0 (digitalSignature) is set instead of bit 6 (cRLSign), which
        // gives a signer whose key usage is present but does not permit CRLs.
        check(ASN1_BIT_STRING_set_bit(ku.get(), spec.crl_sign ? 6 : 0, 1), "key usage");
        check(X509_add1_ext_i2d(cert.get(), NID_key_usage, ku.get(), 1, 0), "key usage");
    }
    if (!spec.subject_alt_names.empty()) {
        gens_ptr gens = make_general_names(spec.subject_alt_names);
        check(X509_add1_ext_i2d(cert.get(), NID_subject_alt_name, gens.get(), 0,
                                0),
              "subject alternative names");
    }
    // A CRL distribution point and a freshest CRL share one syntax; the NID alone tells them
    // apart.
    add_distribution_points(cert.get(), NID_crl_distribution_points,
                            spec.crl_urls, spec.crl_issuer, spec.crl_reasons);
    add_distribution_points(cert.get(), NID_freshest_crl, spec.freshest_urls);
    // The identifier is taken from the spec and not computed, so it may differ from the real key.
    // For one that fits, a test passes the result of key_id.
    if (spec.subject_key_id)
        check(X509_add1_ext_i2d(cert.get(), NID_subject_key_identifier,
                                octets(*spec.subject_key_id).get(), 0, 0),
              "subject key identifier");
    if (spec.authority_key_id)
        check(X509_add1_ext_i2d(cert.get(), NID_authority_key_identifier,
                                authority_key_id(*spec.authority_key_id).get(), 0, 0),
              "authority key identifier");
    for (const RawExtension &raw : spec.extra)
        check(X509_add_ext(cert.get(), raw_extension(raw).get(), -1),
              "certificate extension");
    // Signing comes last because the signature covers all the fields and extensions set above.
    check(X509_sign(cert.get(), signer.get(), EVP_sha256()),
          "signing the certificate");
    return encode<X509, i2d_X509>(cert.get());
}

Bytes make_crl_der(const CrlSpec &spec)
{
    std::time_t now = std::time(nullptr);
    std::shared_ptr<EVP_PKEY> signer =
        spec.signer ? spec.signer : key(KeyType::ec, 0);

    xtk_crl_ptr crl(check(X509_CRL_new(), "CRL"));
    // Extensions, on the CRL and on its entries, exist only from version 2 on.
    check(X509_CRL_set_version(crl.get(), X509_CRL_VERSION_2), "version");
    name_ptr issuer = make_name(spec.issuer);
    check(X509_CRL_set_issuer_name(crl.get(), issuer.get()), "issuer");
    time_ptr last = asn1_time(spec.this_update ? spec.this_update : now - 3600);
    check(X509_CRL_set1_lastUpdate(crl.get(), last.get()), "thisUpdate");
    // There are three cases: no_next_update leaves the field out, an unset next_update gives a
    // week from now, and a set one is used as it is, even 0. For this_update, 0 means the default.
    if (!spec.no_next_update) {
        time_ptr next =
            asn1_time(spec.next_update ? *spec.next_update : now + 7 * 86400);
        check(X509_CRL_set1_nextUpdate(crl.get(), next.get()), "nextUpdate");
    }

    if (spec.crl_number_hex) {
        integer_ptr n = integer_from_hex(*spec.crl_number_hex);
        // RFC 5280 wants the CRL number not critical and the delta indicator critical; the spec's
        // flags can set either one the other way.
        check(X509_CRL_add1_ext_i2d(crl.get(), NID_crl_number, n.get(),
                                    spec.crl_number_critical, 0),
              "CRL number");
    }
    if (spec.delta_hex) {
        // This is the number of the base CRL, not of the delta itself: a CRL numbered 03 with
        // delta_hex "02" updates the complete CRL 02.
        integer_ptr n = integer_from_hex(*spec.delta_hex);
        check(X509_CRL_add1_ext_i2d(crl.get(), NID_delta_crl, n.get(),
                                    spec.delta_critical, 0),
              "delta CRL indicator");
    }
    if (!spec.issuer_alt_names.empty()) {
        gens_ptr gens = make_general_names(spec.issuer_alt_names);
        check(X509_CRL_add1_ext_i2d(crl.get(), NID_issuer_alt_name, gens.get(),
                                    spec.issuer_alt_names_critical, 0),
              "issuer alternative names");
    }
    if (spec.authority_key_id)
        check(X509_CRL_add1_ext_i2d(crl.get(), NID_authority_key_identifier,
                                    authority_key_id(*spec.authority_key_id).get(), 0, 0),
              "authority key identifier");
    if (spec.idp)
        check(X509_CRL_add1_ext_i2d(crl.get(), NID_issuing_distribution_point,
                                    issuing_point(*spec.idp).get(), 1, 0),
              "issuing distribution point");
    if (!spec.freshest_urls.empty())
        check(X509_CRL_add1_ext_i2d(crl.get(), NID_freshest_crl,
                                    distribution_points(spec.freshest_urls).get(), 0, 0),
              "freshest CRL");
    for (const RawExtension &raw : spec.extra)
        check(X509_CRL_add_ext(crl.get(), raw_extension(raw).get(), -1),
              "CRL extension");

    // Entries go in as given: X509_CRL_sort would reorder them by serial,
    // and tests need unsorted and duplicate lists as real CRLs have them.
    for (const Revoked &r : spec.revoked) {
        revoked_ptr rev = make_revoked(r, now);
        // The CRL takes the entry over only when this succeeds, so rev is released after the check
        // and not in the call.
        check(X509_CRL_add0_revoked(crl.get(), rev.get()), "revoked entry");
        rev.release();
    }
    check(X509_CRL_sign(crl.get(), signer.get(), EVP_sha256()),
          "signing the CRL");
    return encode<X509_CRL, i2d_X509_CRL>(crl.get());
}

Bytes to_pem(const Bytes &der, const std::string &label)
{
    Bytes out = "-----BEGIN " + label + "-----\n";
    // The cast matters where char is signed: a byte of 0x80 or more would turn negative and spoil
    // the higher bits of the group.
    auto at = [&](size_t i) { return static_cast<unsigned char>(der[i]); };
    size_t col = 0;
    for (size_t i = 0; i < der.size(); i += 3) {
        size_t n = std::min<size_t>(3, der.size() - i);
        // Packs up to three bytes into 24 bits, with zeros for those lacking at the end. The bytes
        // 01 02 03 split into 0, 16, 8 and 3, which is "AQID"; a single ff gives 63 and 48 and
        // then padding, "/w==".
        unsigned v = at(i) << 16 | (n > 1 ? at(i + 1) << 8 : 0) |
                     (n > 2 ? at(i + 2) : 0);
        out += b64[v >> 18 & 63];
        out += b64[v >> 12 & 63];
        out += n > 1 ? b64[v >> 6 & 63] : '=';
        out += n > 2 ? b64[v & 63] : '=';
        // A line holds 64 characters, which are 48 bytes of input.
        if ((col += 4) == 64) {
            out += '\n';
            col = 0;
        }
    }
    // Ends a line that is not full; after a multiple of 48 bytes the loop has already written the
    // line break.
    if (col)
        out += '\n';
    out += "-----END " + label + "-----\n";
    return out;
}

std::time_t utc(int year, int month, int day, int hour, int min, int sec)
{
    // Days from 1970-01-01 in the proleptic Gregorian calendar, counted in
    // 400-year eras so that it holds before 1970 too (timegm is no
    // standard function, and mktime depends on the local time zone).
    long y = year - (month <= 2);
    // Rounds down for negative years as well: -1 gives era -1, where plain division would give 0.
    long era = (y >= 0 ? y : y - 399) / 400;
    long yoe = y - era * 400;
    // Counts months from March, so March is 0 and February 11. The leap day then falls at the end
    // of the year and shifts no other month.
    long mp = (month + 9) % 12;
    // The fraction gives the days before the month: 31 for April (mp 1) and 61 for May (mp 2).
    long doy = (153 * mp + 2) / 5 + day - 1;
    long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era has 146097 days, and 719468 is the distance from 0000-03-01 to 1970-01-01. For that
    // last date, era is 4, yoe 369, doy 306 and doe 135080, and 584388 + 135080 - 719468 is 0.
    long days = era * 146097 + doe - 719468;
    // The parts are not range-checked but simply added up, so hour 24 is midnight of the next day.
    return static_cast<std::time_t>(days * 86400 + hour * 3600L + min * 60L +
                                    sec);
}

}  // namespace ts
