// The toolkit's X.509 half for C++ callers: an owner for every CRL,
// certificate, name list and key that xtk.h hands out, and the functions
// this tool added, in the convention of platform/xtk.hpp, with an
// iterator of its own for a walk.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/xtk.h"
#include "platform/xtk.hpp"

// ---- Owners ---------------------------------------------------------------

struct xtk_crl_free {
    void operator()(xtk_x509_crl *crl) const { xtk_x509_crl_free(crl); }
};
struct xtk_cert_free {
    void operator()(xtk_x509_cert *cert) const { xtk_x509_cert_free(cert); }
};
struct xtk_name_list_free {
    void operator()(xtk_general_name *list) const { xtk_x509_name_list_free(list); }
};
struct xtk_public_key_free_fn {
    void operator()(xtk_public_key *key) const { xtk_public_key_free(key); }
};

using xtk_crl_ptr = std::unique_ptr<xtk_x509_crl, xtk_crl_free>;
using xtk_cert_ptr = std::unique_ptr<xtk_x509_cert, xtk_cert_free>;
using xtk_name_list_ptr = std::unique_ptr<xtk_general_name, xtk_name_list_free>;
using xtk_public_key_ptr = std::unique_ptr<xtk_public_key, xtk_public_key_free_fn>;

// ---- Texts ----------------------------------------------------------------

// A new text of the bytes in which control bytes, bytes that are not
// UTF-8, the direction and invisible format characters and the backslash
// are written \XX, one per byte, as in the texts of general names; null
// when memory runs out.
xtk_text_ptr xtk_escape_text(std::string_view bytes);

// ---- General names --------------------------------------------------------

// A name's value: the IP bytes, or the bytes of the text (the list keeps
// it NUL-terminated); empty when it has none.
std::span<const unsigned char> xtk_general_name_value(const xtk_general_name *name);

// ---- CRLs -----------------------------------------------------------------

struct xtk_decode_options {
    // False reads the revoked entries only when they are reached: a CRL
    // whose entries do not decode is taken, and the getters of the first
    // entry that does not decode fail.
    bool check_entries = true;
};

// Decodes the bytes as xtk_x509_crl_decode does, but the object reads them
// where they are, without a copy: they must stay valid and unchanged until
// the object is freed or decodes again.  True when they are exactly one CRL.
bool xtk_x509_crl_decode_in_place(std::span<const unsigned char> bytes,
                                  xtk_x509_crl *crl,
                                  const xtk_decode_options &options);

// A walk over a CRL's entries in the CRL's order with a cursor of its own:
// it neither moves nor is moved by the walk of xtk_x509_crl_get_revoked, so
// a selector can look through the entries between two steps of a report.
// The entry handed out is the iterator's, valid until its next call; the
// xtk_x509_revoked_get_* getters read it.
class xtk_entry_iterator {
public:
    explicit xtk_entry_iterator(xtk_x509_crl *crl);
    ~xtk_entry_iterator();
    xtk_entry_iterator(const xtk_entry_iterator &) = delete;
    xtk_entry_iterator &operator=(const xtk_entry_iterator &) = delete;
    // The first entry, then the one after the last handed out; null after
    // the last entry and after one that does not decode.
    xtk_x509_revoked *next();

private:
    struct cursor_free {
        void operator()(xtk_x509_revoked *cursor) const;
    };
    xtk_x509_crl *crl_;
    std::unique_ptr<xtk_x509_revoked, cursor_free> cursor_;
    bool started_ = false;
};

// The issuer that an entry's certificate issuer extension names (RFC 5280,
// 5.3.3), as text; none when the entry has none or it does not decode.
std::optional<std::string> xtk_x509_revoked_certificate_issuer(xtk_x509_revoked *entry);
// Its directory name in the form X.509 compares names by (as
// xtk_x509_cert_issuer_form gives a certificate's issuer, RFC 5280, 7.1);
// none when it names no directory name that decodes.  present tells
// whether the entry carries the extension at all.
std::optional<std::string> xtk_x509_revoked_certificate_issuer_form(xtk_x509_revoked *entry,
                                                                    bool *present);

// The dotted OID of the first critical extension of the CRL, or of the
// entry, that the tool does not process (RFC 5280, 5.2 and 5.3: such a CRL
// must not be used); none when there is none or the object does not
// decode.
std::optional<std::string> xtk_x509_crl_unprocessed_critical(xtk_x509_crl *crl);
std::optional<std::string> xtk_x509_revoked_unprocessed_critical(xtk_x509_revoked *entry);

// True when the CRL carries a delta CRL indicator (RFC 5280, 5.2.4).
bool xtk_x509_crl_is_delta(xtk_x509_crl *crl);

// True when the CRL's signature verifies with the certificate's public key.
bool xtk_x509_crl_verify(xtk_x509_crl *crl, const xtk_x509_cert *issuer);
// The subject-name hash of the CRL's issuer, as hash directories name
// files; none when it cannot be made.
std::optional<unsigned long> xtk_x509_crl_issuer_hash(xtk_x509_crl *crl);

// ---- Certificates (for the store) -----------------------------------------

// Decodes every certificate of a file's bytes: PEM with one or more
// certificates, or one DER certificate, and hands each to found.  False,
// with none handed out, when the bytes hold none or one does not decode.
bool xtk_x509_cert_decode_all(std::span<const unsigned char> bytes,
                              void (*found)(xtk_cert_ptr cert, void *arg),
                              void *arg);
// A snapshot of the certificate as it was read, appended to out: its DER
// and what libcrypto judged of it (whether it may sign CRLs, its subject's
// hash and form), from which xtk_x509_cert_restore makes a certificate
// that answers every call alike, without decoding it again.  False, with
// out as it may have become, where the certificate cannot be kept so.
bool xtk_x509_cert_snapshot(const xtk_x509_cert *cert, std::string &out);
// The certificate of a snapshot, or null when the bytes are none.  What
// the snapshot says that libcrypto judged is believed: restore only what
// a snapshot of this build of the program made.
xtk_cert_ptr xtk_x509_cert_restore(std::span<const unsigned char> snapshot);
// What decides every judgement of the toolkit: the build identifiers of
// the program and of libcrypto as they are loaded, as one text; none
// where one of them has no identifier.  Snapshots and texts of the
// toolkit that a run keeps for a later one hold only while it is equal.
std::optional<std::string> xtk_build_identity();
// The name texts, made at the first call and kept by the certificate.
const char *xtk_x509_cert_subject(const xtk_x509_cert *cert);
const char *xtk_x509_cert_issuer(const xtk_x509_cert *cert);
// The same texts handed to use for the call's length only, so that a walk
// over many certificates keeps none of them.
void xtk_x509_cert_pass_subject(const xtk_x509_cert *cert, xtk_text_cb use,
                                void *arg);
void xtk_x509_cert_pass_issuer(const xtk_x509_cert *cert, xtk_text_cb use,
                               void *arg);
// None when the name gives no hash.
std::optional<unsigned long> xtk_x509_cert_subject_hash(const xtk_x509_cert *cert);
// A digest of the subject name's form (xtk_x509_cert_subject_form), made
// when the certificate is read, and the same digest of any text: equal
// forms have equal digests, so that a store can index many certificates
// by subject without keeping their names.
size_t xtk_x509_cert_subject_digest(const xtk_x509_cert *cert);
size_t xtk_text_digest(std::string_view text);
// The DER of the issuer name; it stays the certificate's.  Equal encodings
// have equal texts.
std::span<const unsigned char> xtk_x509_cert_issuer_der(const xtk_x509_cert *cert);
// A new list of the subject alternative names, decoded at each call, or
// null.
xtk_name_list_ptr xtk_x509_cert_subject_alt_names(const xtk_x509_cert *cert);
// True when the serial number was read into the integer.
bool xtk_x509_cert_get_serial_number(const xtk_x509_cert *cert,
                                     xtk_mprz *integer);
// True when the certificate's key usage allows signing CRLs, or when it has
// no key usage extension; false for one that does not decode.
bool xtk_x509_cert_may_sign_crls(const xtk_x509_cert *cert);
// True when the certificate's signature verifies with the public key of
// issuer: issuer signed it.
bool xtk_x509_cert_verify(const xtk_x509_cert *cert, const xtk_x509_cert *issuer);
// Calls found with each URI (the full names of type URI) of the
// certificate's CRL distribution points, not delta, then of its freshest
// CRL extension (where delta CRLs are published), delta, in their order;
// the text is the certificate's and may hold any bytes.  The extensions are
// decoded once for both.  False when an extension does not decode (found
// is still called for the other).
bool xtk_x509_cert_crl_urls(const xtk_x509_cert *cert,
                            void (*found)(std::string_view url, bool delta,
                                          void *arg),
                            void *arg);
// The DER bytes of the certificate; they stay the certificate's.
std::span<const unsigned char> xtk_x509_cert_der(const xtk_x509_cert *cert);
// Calls found, delta set, with each URI of the CRL's freshest CRL extension
// (where its delta CRLs are published, RFC 5280, 5.2.6), in their order;
// the text is the CRL's.  False when the extension does not decode, or
// when crl holds no CRL.
bool xtk_x509_crl_freshest_urls(xtk_x509_crl *crl,
                                void (*found)(std::string_view url, bool delta,
                                              void *arg),
                                void *arg);

// ---- Scope (RFC 5280, 5.2.5 and 6.3.3) -----------------------------------

// A name in the form X.509 compares names by (RFC 5280, 7.1, as libcrypto's
// X509_NAME_cmp): ASCII case, white space at either end of a value and the
// length of a run of it do not count, nor which text string type holds a
// value, nor the order of the values of one RDN.  Two names are equal
// exactly when their forms are; a form is for comparing only.  Empty for
// an empty name; none when the name does not decode.
std::optional<std::string> xtk_x509_crl_issuer_form(xtk_x509_crl *crl);
std::optional<std::string> xtk_x509_cert_subject_form(const xtk_x509_cert *cert);
std::optional<std::string> xtk_x509_cert_issuer_form(const xtk_x509_cert *cert);

// The key identifier of the CRL's authority key identifier extension, and
// the certificate's subject key identifier; none without one.
std::optional<std::string> xtk_x509_crl_authority_key_id(xtk_x509_crl *crl);
std::optional<std::string> xtk_x509_cert_subject_key_id(const xtk_x509_cert *cert);

// A CRL's issuing distribution point.
struct xtk_crl_idp {
    bool present = false;       // the CRL has the extension
    bool valid = true;          // it decodes, with at most one only-* flag
    bool names_points = false;  // it names distribution points
    // The forms of those names, sorted, compared as libcrypto compares
    // distribution point names (a name relative to the issuer made whole);
    // and the same names as text, in their order, for people.
    std::vector<std::string> points;
    std::vector<std::string> texts;
    std::vector<std::string> uris;  // the URIs among them, as their bytes
    bool only_user = false;
    bool only_ca = false;
    bool only_attribute = false;
    bool indirect = false;
    std::optional<int> reasons;  // onlySomeReasons as XTK_REASON_* flags
};
xtk_crl_idp xtk_x509_crl_idp(xtk_x509_crl *crl);

// What a certificate offers a CRL that may cover it.
struct xtk_cert_coverage {
    std::string issuer;                 // the issuer name's form
    std::optional<std::string> key_id;  // of its authority key identifier
    // The forms of its CRL distribution point names, as xtk_crl_idp's
    // points, but for points whose CRL another issuer signs.
    std::vector<std::string> points;
    // Per name of points, the reasons of the distribution point that named
    // it (XTK_REASON_* flags, RFC 5280, 4.2.1.13); none for a point
    // without reasons, which speaks for all.
    std::vector<std::optional<int>> point_reasons;
    bool ca = false;                    // basic constraints say cA
    // The distribution points whose CRL another issuer signs (cRLIssuer,
    // RFC 5280, 4.2.1.13): the forms of those issuers' directory names,
    // as xtk_x509_crl_issuer_form gives them, and of the point's names,
    // as xtk_crl_idp's points (empty where it names none).
    struct indirect_point {
        std::vector<std::string> crl_issuers;
        std::vector<std::string> points;
        std::optional<int> reasons;     // as point_reasons
    };
    std::vector<indirect_point> indirect;
};
xtk_cert_coverage xtk_x509_cert_coverage(const xtk_x509_cert *cert);
// True when the certificate may issue certificates: its basic constraints
// say cA (RFC 5280, 6.1.4 (k)) and its key usage, if any, allows
// keyCertSign (6.1.4 (n)).
bool xtk_x509_cert_may_sign_certs(const xtk_x509_cert *cert);
// The bytes that xtk_x509_cert_coverage reads, found without decoding and
// still the certificate's: certificates of equal keys have equal
// coverage, so that a store of many certificates of few issuers decodes
// it once per issuer.
struct xtk_cert_coverage_key {
    std::array<std::span<const unsigned char>, 4> parts;
    bool operator==(const xtk_cert_coverage_key &other) const;
};
struct xtk_cert_coverage_key_hash {
    size_t operator()(const xtk_cert_coverage_key &key) const;
};
xtk_cert_coverage_key xtk_x509_cert_coverage_key(const xtk_x509_cert *cert);

// ---- Name attributes ------------------------------------------------------

// Calls found with each attribute value (UTF-8, escaped as in name texts) of
// the CRL's issuer name or the certificate's subject name whose type the key
// names, case-insensitively by short name, long name or dotted OID; found
// returns true to stop.  True when found stopped the walk; false when it
// did not, or when the key names no attribute type.
bool xtk_x509_crl_issuer_attributes(xtk_x509_crl *crl, const char *key,
                                    xtk_attribute_cb found, void *arg);
bool xtk_x509_cert_subject_attributes(const xtk_x509_cert *cert,
                                      const char *key, xtk_attribute_cb found,
                                      void *arg);
// True when the key can name an attribute type for the two lookups above,
// whatever name they are asked about: a short or long name in any case, or
// a dotted OID in canonical form.  False for the empty key.
bool xtk_name_attribute_known(const char *key);

// ---- Public keys ----------------------------------------------------------

// A key from DER SubjectPublicKeyInfo bytes, or null.
xtk_public_key_ptr xtk_public_key_decode(std::span<const unsigned char> bytes);
