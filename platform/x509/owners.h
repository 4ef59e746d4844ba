// Owners of libcrypto handles: one zero-size deleter per type, so that every
// object has exactly one place where it is released.
#pragma once

#include <memory>

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace xtk {

// Gives each libcrypto handle type an empty functor that calls its release function, and the
// aliases at the end join each functor to a std::unique_ptr. A handle that a d2i or new call
// returns goes straight into its alias, is released when the owner leaves scope, and changes hands
// only by a move. The unique_ptr skips its deleter for null, so a failed decode can be stored
// first and tested afterwards. An owner must hold a reference of its own: a pointer borrowed from
// a get0 call would be released twice.
struct crl_free {
    void operator()(X509_CRL *p) const { X509_CRL_free(p); }
};
struct x509_free {
    // Certificates are reference counted: this drops one reference, and the object goes with the
    // last one.
    void operator()(X509 *p) const { X509_free(p); }
};
struct bio_free {
    // Releases this one BIO and not a chain behind it.
    void operator()(BIO *p) const { BIO_free(p); }
};
struct bignum_free {
    void operator()(BIGNUM *p) const { BN_free(p); }
};
// In libcrypto the integer, enumerated, time and plain string types are one C struct under several
// names. Separate deleters make their owners distinct C++ types, so one cannot be moved into
// another by mistake.
struct asn1_integer_free {
    void operator()(ASN1_INTEGER *p) const { ASN1_INTEGER_free(p); }
};
struct asn1_enumerated_free {
    void operator()(ASN1_ENUMERATED *p) const { ASN1_ENUMERATED_free(p); }
};
struct asn1_object_free {
    // Does nothing for objects of libcrypto's built-in table, so an owner may hold one of those
    // too.
    void operator()(ASN1_OBJECT *p) const { ASN1_OBJECT_free(p); }
};
struct asn1_generalizedtime_free {
    void operator()(ASN1_GENERALIZEDTIME *p) const
    {
        ASN1_GENERALIZEDTIME_free(p);
    }
};
struct general_names_free {
    // Frees the stack with every name in it; pointers taken from its elements end here.
    void operator()(GENERAL_NAMES *p) const { GENERAL_NAMES_free(p); }
};
struct pkey_free {
    void operator()(EVP_PKEY *p) const { EVP_PKEY_free(p); }
};
// For entries decoded on their own. An entry taken from a CRL's stack belongs to that CRL.
struct revoked_free {
    void operator()(X509_REVOKED *p) const { X509_REVOKED_free(p); }
};
struct asn1_string_free {
    void operator()(ASN1_STRING *p) const { ASN1_STRING_free(p); }
};
struct name_free {
    void operator()(X509_NAME *p) const { X509_NAME_free(p); }
};
struct name_entry_free {
    void operator()(X509_NAME_ENTRY *p) const { X509_NAME_ENTRY_free(p); }
};
struct algor_free {
    void operator()(X509_ALGOR *p) const { X509_ALGOR_free(p); }
};
struct validity_free {
    void operator()(X509_VAL *p) const { X509_VAL_free(p); }
};
struct extensions_free {
    void operator()(STACK_OF(X509_EXTENSION) *p) const
    {
        // Frees each extension and then the stack; sk_X509_EXTENSION_free would leak the elements.
        sk_X509_EXTENSION_pop_free(p, X509_EXTENSION_free);
    }
};
struct openssl_free {
    // Taking void * lets one deleter serve both openssl_bytes and openssl_text. The memory must
    // come from libcrypto's allocator, as the output of ASN1_STRING_to_UTF8 does.
    void operator()(void *p) const { OPENSSL_free(p); }
};
struct dist_points_free {
    void operator()(CRL_DIST_POINTS *p) const { CRL_DIST_POINTS_free(p); }
};
struct authority_key_id_free {
    void operator()(AUTHORITY_KEYID *p) const { AUTHORITY_KEYID_free(p); }
};
struct idp_free {
    void operator()(ISSUING_DIST_POINT *p) const { ISSUING_DIST_POINT_free(p); }
};
struct basic_constraints_free {
    void operator()(BASIC_CONSTRAINTS *p) const { BASIC_CONSTRAINTS_free(p); }
};
struct md_ctx_free {
    void operator()(EVP_MD_CTX *p) const { EVP_MD_CTX_free(p); }
};

using crl_ptr = std::unique_ptr<X509_CRL, crl_free>;
using x509_ptr = std::unique_ptr<X509, x509_free>;
using bio_ptr = std::unique_ptr<BIO, bio_free>;
using bignum_ptr = std::unique_ptr<BIGNUM, bignum_free>;
using asn1_integer_ptr = std::unique_ptr<ASN1_INTEGER, asn1_integer_free>;
using asn1_enumerated_ptr =
    std::unique_ptr<ASN1_ENUMERATED, asn1_enumerated_free>;
using asn1_object_ptr = std::unique_ptr<ASN1_OBJECT, asn1_object_free>;
using asn1_generalizedtime_ptr =
    std::unique_ptr<ASN1_GENERALIZEDTIME, asn1_generalizedtime_free>;
using general_names_ptr = std::unique_ptr<GENERAL_NAMES, general_names_free>;
using pkey_ptr = std::unique_ptr<EVP_PKEY, pkey_free>;
using revoked_ptr = std::unique_ptr<X509_REVOKED, revoked_free>;
using asn1_string_ptr = std::unique_ptr<ASN1_STRING, asn1_string_free>;
using name_ptr = std::unique_ptr<X509_NAME, name_free>;
using name_entry_ptr = std::unique_ptr<X509_NAME_ENTRY, name_entry_free>;
using algor_ptr = std::unique_ptr<X509_ALGOR, algor_free>;
using validity_ptr = std::unique_ptr<X509_VAL, validity_free>;
using extensions_ptr =
    std::unique_ptr<STACK_OF(X509_EXTENSION), extensions_free>;
using openssl_bytes = std::unique_ptr<unsigned char, openssl_free>;
using openssl_text = std::unique_ptr<char, openssl_free>;
using md_ctx_ptr = std::unique_ptr<EVP_MD_CTX, md_ctx_free>;
using dist_points_ptr = std::unique_ptr<CRL_DIST_POINTS, dist_points_free>;
using authority_key_id_ptr =
    std::unique_ptr<AUTHORITY_KEYID, authority_key_id_free>;
using idp_ptr = std::unique_ptr<ISSUING_DIST_POINT, idp_free>;
using basic_constraints_ptr =
    std::unique_ptr<BASIC_CONSTRAINTS, basic_constraints_free>;

} // namespace xtk
