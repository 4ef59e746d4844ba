// Test material made with OpenSSL: keys, certificates and CRLs with any
// chosen content, in DER and PEM.
#pragma once

#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

typedef struct evp_pkey_st EVP_PKEY;

namespace ts {

using Bytes = std::string;

enum class KeyType { rsa, dsa, ec };

// Keys are made once per type and kind and shared (key generation is slow);
// kind picks another key of the same type.
std::shared_ptr<EVP_PKEY> key(KeyType type = KeyType::ec, int kind = 0);
// DER SubjectPublicKeyInfo of the key.
Bytes public_key_der(const std::shared_ptr<EVP_PKEY> &k);
// The private key as unencrypted PKCS #8 PEM ("PRIVATE KEY"), and back.
Bytes private_key_pem(const std::shared_ptr<EVP_PKEY> &k);
std::shared_ptr<EVP_PKEY> key_from_pem(const Bytes &pem);

// A distinguished name as (type, value) pairs in encoded order, e.g.
// {{"C", "US"}, {"O", "Example Org"}, {"CN", "Example Issuing CA"}}.
// Types are OpenSSL short names or dotted OIDs; values are UTF-8.
using Name = std::vector<std::pair<std::string, std::string>>;

// General names in OpenSSL's configuration syntax, comma-separated:
// "IP:192.0.2.1, DNS:ca.example, email:ca@example.org, URI:http://x/,
// RID:1.2.3.4, dirName:CN=CA 2/O=Org, otherName:1.2.3.4;UTF8:some".
// dirName takes slash-separated TYPE=value pairs in encoded order.
using GeneralNames = std::string;

// One extension given as raw DER of its value (the OCTET STRING contents).
struct RawExtension {
    std::string oid{};  // dotted
    bool critical = false;
    Bytes value{};
};

// The usual key identifier of a key: the SHA-1 digest of its public key's
// bits (RFC 5280, 4.2.1.2).
Bytes key_id(const std::shared_ptr<EVP_PKEY> &k);

// An issuing distribution point (RFC 5280, 5.2.5).
struct IdpSpec {
    std::vector<std::string> urls{};            // one full name, a URI each
    bool only_user = false;
    bool only_ca = false;
    bool only_attribute = false;
    bool indirect = false;
    // onlySomeReasons: ReasonFlags' first octet, the second above it.
    std::optional<int> reasons{};
};

// Helpers for the usual DER values of raw extensions.
Bytes der_integer(long value);
Bytes der_null();

struct CertSpec {
    Name subject{};
    std::optional<Name> issuer{};               // default: subject (self-issued)
    std::shared_ptr<EVP_PKEY> key{};            // subject key; default ec 0
    std::shared_ptr<EVP_PKEY> signer{};         // default: key
    std::string serial_hex = "01";
    std::time_t not_before = 0;               // 0: now - 1 day
    std::time_t not_after = 0;                // 0: now + 365 days
    GeneralNames subject_alt_names{};           // empty: none
    bool ca = true;                             // basic constraints and key usage
    bool crl_sign = true;                       // with ca: cRLSign in the key usage
    bool cert_sign = true;                      // with ca: keyCertSign in the key usage
    // Without ca: a key usage of cRLSign alone (digitalSignature alone
    // without crl_sign), as a separate CRL signer has (RFC 5280, 4.2.1.3).
    bool crl_signer = false;
    std::vector<std::string> crl_urls{};        // a distribution point each
    // The reasons of each point of crl_urls in IdpSpec's form (RFC 5280,
    // 4.2.1.13); none or missing: all.
    std::vector<std::optional<int>> crl_reasons{};
    // The cRLIssuer of each distribution point of crl_urls (RFC 5280,
    // 4.2.1.13), or of one without a name where crl_urls is empty.
    GeneralNames crl_issuer{};
    std::vector<std::string> freshest_urls{};   // the same for delta CRLs
    std::optional<Bytes> subject_key_id{};
    std::optional<Bytes> authority_key_id{};
    std::vector<RawExtension> extra{};          // after the others, as given
};

struct Revoked {
    std::string serial_hex = "01";            // "-" first for a negative one
    std::time_t date = 0;                     // 0: now - 1 hour
    std::optional<int> reason{};                // CRL reason code value (0..10)
    bool reason_critical = false;
    std::optional<std::string> hold_oid{};      // dotted
    bool hold_critical = false;
    std::optional<std::time_t> invalidity{};
    bool invalidity_critical = false;
    GeneralNames certificate_issuer{};          // critical, as RFC 5280 5.3.3 asks
    std::vector<RawExtension> extra{};
};

struct CrlSpec {
    Name issuer = {{"C", "US"}, {"O", "Example Org"}, {"CN", "Example Issuing CA"}};
    std::shared_ptr<EVP_PKEY> signer{};         // default: key(ec, 0)
    std::time_t this_update = 0;              // 0: now - 1 hour
    std::optional<std::time_t> next_update{};   // unset: now + 7 days
    bool no_next_update = false;
    std::optional<std::string> crl_number_hex{};
    bool crl_number_critical = false;
    std::optional<std::string> delta_hex{};     // delta CRL indicator
    bool delta_critical = false;
    GeneralNames issuer_alt_names{};            // empty: none
    bool issuer_alt_names_critical = false;
    std::optional<Bytes> authority_key_id{};
    std::optional<IdpSpec> idp{};               // critical, as RFC 5280 asks
    std::vector<std::string> freshest_urls{};   // where its delta CRLs are
    std::vector<RawExtension> extra{};
    std::vector<Revoked> revoked{};
};

Bytes make_cert_der(const CertSpec &spec);
Bytes make_crl_der(const CrlSpec &spec);
// PEM armour with the label, 64-character lines, LF line ends.
Bytes to_pem(const Bytes &der, const std::string &label);

// The time of a calendar date, UTC.
std::time_t utc(int year, int month, int day, int hour = 0, int min = 0,
                int sec = 0);

} // namespace ts
