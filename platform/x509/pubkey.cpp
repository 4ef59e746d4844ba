// Public keys: decoding, algorithm records and their numbers.
#include <climits>
#include <cstring>
#include <utility>

#include <openssl/core_names.h>
#include <openssl/err.h>

#include "platform/x509/internal.h"
#include "platform/x509/x509.hpp"

namespace {

// RFC 3279 section 2.3 (RSA, DSA) and RFC 5480 section 2.1.1 (EC).
const xtk_pk_algorithm rsa_algorithm = {"rsa", "rsa-pkcs1-sha256",
                                        "1.2.840.113549.1.1.1",
                                        "rsaEncryption"};
const xtk_pk_algorithm dsa_algorithm = {"dsa", "dsa-sha256",
                                        "1.2.840.10040.4.1", "dsaEncryption"};
const xtk_pk_algorithm ec_algorithm = {"ec", "ecdsa-sha256",
                                       "1.2.840.10045.2.1", "id-ecPublicKey"};

const xtk_key_type rsa_type = {1};
const xtk_key_type dsa_type = {2};
const xtk_key_type ec_type = {3};

// Each row repeats the OID and long name of an algorithm record above, so the two must change
// together.
const xtk_oid_record oid_records[] = {
    {"1.2.840.113549.1.1.1", "RSA", "rsaEncryption", &rsa_type},
    {"1.2.840.10040.4.1", "DSA", "dsaEncryption", &dsa_type},
    {"1.2.840.10045.2.1", "EC", "id-ecPublicKey", &ec_type},
};

// Null for any other key type: an Ed25519 key, say, still decodes but carries no algorithm record.
const xtk_pk_algorithm *algorithm_of(const EVP_PKEY *key)
{
    switch (EVP_PKEY_get_base_id(key)) {
    case EVP_PKEY_RSA:
        return &rsa_algorithm;
    case EVP_PKEY_DSA:
        return &dsa_algorithm;
    case EVP_PKEY_EC:
        return &ec_algorithm;
    default:
        return nullptr;
    }
}

// The parameter behind an info code, if the key is of its type.
const char *parameter_of(int code, int key_type)
{
    // A code counts only for its own key type, so asking an RSA key for XTK_PKINFO_DSA_P gives
    // null.
    if (key_type == EVP_PKEY_RSA) {
        switch (code) {
        case XTK_PKINFO_RSA_N:
            return OSSL_PKEY_PARAM_RSA_N;
        case XTK_PKINFO_RSA_E:
            return OSSL_PKEY_PARAM_RSA_E;
        default:
            return nullptr;
        }
    }
    if (key_type == EVP_PKEY_DSA) {
        switch (code) {
        case XTK_PKINFO_DSA_P:
            return OSSL_PKEY_PARAM_FFC_P;
        case XTK_PKINFO_DSA_Q:
            return OSSL_PKEY_PARAM_FFC_Q;
        case XTK_PKINFO_DSA_G:
            return OSSL_PKEY_PARAM_FFC_G;
        case XTK_PKINFO_DSA_Y:
            // The DSA public value y has no FFC name of its own; it sits under the general
            // public-key parameter.
            return OSSL_PKEY_PARAM_PUB_KEY;
        default:
            return nullptr;
        }
    }
    // EC keys end here too, so every info code fails for them.
    return nullptr;
}

bool fill(const EVP_PKEY *key, int code, xtk_mprz *integer)
{
    const char *parameter = parameter_of(code, EVP_PKEY_get_base_id(key));
    if (parameter == nullptr || integer == nullptr)
        return false;
    // Must start as null: that makes EVP_PKEY_get_bn_param allocate the number, which the owner
    // below then releases on success and failure alike.
    BIGNUM *value = nullptr;
    const int got = EVP_PKEY_get_bn_param(key, parameter, &value);
    const xtk::bignum_ptr owner(value);
    return got == 1 && xtk::mprz_set_bignum(integer, value);
}

} // namespace

xtk_public_key_ptr xtk_public_key_decode(std::span<const unsigned char> bytes)
{
    // d2i_PUBKEY takes its length as a long, so a larger size would be changed by the cast.
    if (bytes.empty() || bytes.size() > LONG_MAX)
        return nullptr;
    const unsigned char *p = bytes.data();
    xtk::pkey_ptr key(d2i_PUBKEY(nullptr, &p, static_cast<long>(bytes.size())));
    // The decoder moves p past what it read. With one extra byte after a 294-byte key, p stops at
    // 294 of 295 and the input is refused.
    if (!key || p != bytes.data() + bytes.size()) {
        ERR_clear_error();
        return nullptr;
    }
    xtk_public_key_ptr result(new xtk_public_key);
    // Has to come before the move below, which leaves the local key null.
    result->algorithm = algorithm_of(key.get());
    result->key = std::move(key);
    return result;
}

void xtk_public_key_free(xtk_public_key *key)
{
    // Null is allowed, as for any delete. Algorithm records handed out earlier stay valid, being
    // static.
    delete key;
}

const xtk_pk_algorithm *xtk_x509_public_key_algorithm(
    const xtk_public_key *key)
{
    return key == nullptr ? nullptr : key->algorithm;
}

const xtk_oid_record *xtk_oid_find_by_std_name_of_type(const char *name,
                                                       int oid_class)
{
    if (name == nullptr || oid_class != 0)
        return nullptr;
    for (const xtk_oid_record &record : oid_records)
        if (std::strcmp(record.std_name, name) == 0)
            return &record;
    return nullptr;
}

// Takes pairs of a code and an xtk_mprz pointer, ended by XTK_PKINFO_END, and returns 0 on
// success, 1 on failure. For an RSA key, the list RSA_N, &n, RSA_E, &e, END fills n, then e, and
// returns 0. On failure, integers filled by earlier pairs keep their new values.
int xtk_public_key_get_info(const xtk_public_key *key, int code, ...)
{
    if (key == nullptr || !key->key)
        return 1;
    va_list ap;
    va_start(ap, code);
    int failed = 0;
    for (; code != XTK_PKINFO_END && !failed; code = va_arg(ap, int)) {
        // The pointer is read before the loop step reads the next code; the order of these reads
        // must match the order of the arguments.
        auto *integer = va_arg(ap, xtk_mprz *);
        failed = !fill(key->key.get(), code, integer);
    }
    // A failure ends the loop rather than returning from it, so va_end runs on both outcomes.
    va_end(ap);
    return failed;
}
