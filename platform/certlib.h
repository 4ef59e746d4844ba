// The certificate store: certificates and, in one directory, the CRL
// database.  Everything the tool knows of the store is in this header, but
// for the changes of the CRL directory (platform/store/crl_dir*.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/xtk.h"

struct xtk_x509_crl;
struct xtk_x509_cert;

// The selection handed to the find operations: pattern texts to include and
// to exclude.  Built by the tool; the store only reads it.
struct certspec {
    char **includes;
    int num_includes;
    char **excludes;
    int num_excludes;
};

// One stored CRL as a CRL callback sees it; valid during the call only.
struct crl_entry {
    const unsigned char *data;  // the stored BER bytes
    size_t datalen;
    const char *slot;           // the file name in the CRL directory
    xtk_x509_crl *crl;          // decoded
    const char *name;           // the issuer name text
    // The file that was read, so that a later step can tell it from one
    // that took its slot since (even one that got the same inode number).
    uint64_t dev = 0;
    uint64_t ino = 0;
    int64_t mtime_ns = 0;  // its modification time, nanoseconds since 1970
};

// One certificate as a certificate callback sees it.
struct cert_entry {
    const unsigned char *data;  // DER
    size_t datalen;
    const char *file;           // the file in certs/ that holds it
    xtk_x509_cert *cert;
    crl_entry *crl;             // the attached CRL, or null
};

using certlib_crl_cb = int (*)(crl_entry *entry);
using certlib_cert_cb = int (*)(cert_entry *entry);

// Defined by the program.  Bit value 2 of the mode word is the debug flag.
extern int certlib_mode;
extern uintptr_t p11f;
inline constexpr int CERTLIB_DEBUG = 2;
// Bit value 4 lets certlib_init create what is missing of the store; the
// program sets it for adding only, so that a mistyped store is reported
// rather than made.
inline constexpr int CERTLIB_CREATE = 4;

// One certificate file holds a few certificates at most.  A file of
// certs/ larger than this is taken for garbage and skipped, before it can
// take all memory; certificates read from elsewhere are held to it too.
inline constexpr size_t certlib_cert_file_limit = size_t{64} << 20;

// Opens the store named by CERTLIB_DIR (default /var/lib/certlib).  With
// CERTLIB_CREATE in mode, missing directories are created; without it the
// store's directory must exist, and a missing crls/ or certs/ inside it
// holds nothing.  Non-zero, after a message on standard error, when the
// store cannot be opened.
int certlib_init(int mode, int version);

// The CRL directory's path, ending in "/".
const char *certlib_crls_dir();
// The store's own directory (CERTLIB_DIR), without "/" at its end but for
// the root.
const char *certlib_store_dir();

// Every callback call happens on the calling thread before these return.
// CRLs come in ascending slot order, certificates in file-name order.
int certlib_iterate_crls(certlib_crl_cb callback);
// The slot and issuer name text of every CRL that certlib_iterate_crls
// would hand out, in its order, after the same messages about the files
// that are no CRL or cannot be read; the texts are valid during the call
// only.  What a run before found in a file that has not changed since
// (the CRL directory's cache file) is taken without reading the file.
using certlib_crl_name_cb = int (*)(const char *slot, const char *name);
int certlib_iterate_crl_names(certlib_crl_name_cb callback);
int certlib_find_crl_spec(const certspec *spec, certlib_crl_cb callback);
int certlib_find_cert_spec(const certspec *spec, certlib_cert_cb callback);

// ---- CRLs that are not stored -------------------------------------------

// How the store's certificates judge a CRL.  VERIFIED: one of its issuer's
// certificates (subject name equal to its issuer name as X.509 compares
// names and, where both carry one, subject key identifier equal to its
// authority key identifier) may sign CRLs and its key verifies the CRL's
// signature; REFUTED: the store holds such certificates and none does;
// UNVERIFIED: it holds none.
enum { CERTLIB_UNVERIFIED = 0, CERTLIB_VERIFIED = 1, CERTLIB_REFUTED = 2 };
int certlib_verify_crl(xtk_x509_crl *crl);
// Why the store's engine could not use a CRL it were given, judged as
// adding and refreshing judge it: refuted by its issuer's certificates
// (signature), verified only by a certificate without cRLSign, with no
// certificate of its issuer stored, or with a critical CRL or entry
// extension that the tool does not process (RFC 5280, 5.2 and 5.3: such a
// CRL must not be used); none when it is usable as far as the CRL itself
// tells.  oid names the extension.
enum class certlib_refusal_kind { none, refuted, no_crl_sign, unverified, critical,
                                  entry_critical };
struct certlib_refusal {
    certlib_refusal_kind kind = certlib_refusal_kind::none;
    std::string oid;
};
certlib_refusal certlib_refusal_of(xtk_x509_crl *crl);

// Whether the store holds a certificate of the CRL's issuer, as
// certlib_verify_crl finds them, without verifying anything: where it
// holds none, the CRL is UNVERIFIED.
bool certlib_crl_issuer_stored(xtk_x509_crl *crl);
// The judgement as the pattern VERIFIED= names it, and as the listing
// shows it: "yes", "no" or "unknown".
inline const char *certlib_verified_text(int verified)
{
    switch (verified) {
    case CERTLIB_VERIFIED: return "yes";
    case CERTLIB_REFUTED: return "no";
    default: return "unknown";
    }
}

// ---- Selections with their standing -------------------------------------

// A CRL's scope: what the CRLs that answer for the same certificates share,
// by which the store groups them (see "Keeping the store current").
struct certlib_scope {
    std::string_view issuer;  // the issuer name's form, as X.509 compares names
    std::string_view key;     // the key identifier it answers for; empty: any
    std::string_view idp;     // its issuing distribution point as one text;
                              // empty without one
    bool delta = false;       // a scope of delta CRLs
};

// What the store holds of a CRL of a selection.
struct certlib_standing {
    certlib_scope scope;
    int verified = CERTLIB_UNVERIFIED;  // as certlib_verify_crl, among the
                                        // CRLs judged with it
    bool superseded = false;  // what SUPERSEDED=yes says of it
    bool expired = false;     // what EXPIRED=yes says of it
    bool current = false;     // it answers for its scope now (the complete
                              // CRL that counts and is not superseded, or the
                              // usable delta)
};

namespace certlib {
struct Judge;
}

// What one call hands an operation: the CRLs or the certificates selected,
// and what the store holds of each CRL, asked of the selection itself.  The
// records are the store's, valid until the run ends (those handed in, as
// long as they live); a standing is worked out when it is first asked for,
// and the texts of its scope live as long as the selection.
class certlib_selection {
public:
    std::vector<crl_entry *> crls;    // in ascending slot order, or in the
                                      // order handed in
    std::vector<cert_entry *> certs;  // in file-name order, each with its
                                      // attached CRL: the current complete
                                      // CRL that covers it, or null
    // Of one of crls, or of the CRL attached to one of certs.
    certlib_standing standing(const crl_entry &crl) const;

    // Made by the store.
    explicit certlib_selection(std::shared_ptr<certlib::Judge> judge);

private:
    std::shared_ptr<certlib::Judge> judge_;
};

// What certlib_select selects: stored CRLs, or certificates.
enum class certlib_of { crls, certs };

// The CRLs or the certificates that spec selects, every one where spec is
// null, as certlib_find_crl_spec and certlib_find_cert_spec select them.
// Empty where the store is not open.
certlib_selection certlib_select(certlib_of of, const certspec *spec);

// The same over count CRLs that are not stored, in their order, with the
// store as context: a stored CRL can supersede one of them, and they are
// judged by the stored certificates.  Among equals they count as newer than
// every stored CRL, later entries newer than earlier ones.  Their name must
// be the issuer name text.  The stored CRLs are read only when patterns or
// a standing ask for them.
certlib_selection certlib_select_among(crl_entry *crls, size_t count,
                                       const certspec *spec);

// ---- Keeping the store current ----------------------------------------

// The seconds of a span as DUE= takes it: digits and one unit, s, m, h or
// d, in any case ("36h", "7d"); nullopt for any other text.  A span beyond
// any next update that a CRL can carry is cut to one that still lies
// beyond them all.
std::optional<int64_t> certlib_span_seconds(std::string_view text);


// CRLs are grouped by scope: issuer (as X.509 compares names), the key
// they answer for, issuing distribution point, and kind (complete or
// delta).  Newer and current are as SUPERSEDED= judges them.

// The newest stored CRL of the kind that is not VERIFIED=no and that is
// published at the URL: one whose issuing distribution point names it, or
// else, for a URL that a certificate names, one of a scope that covers
// that certificate whose issuing distribution point names no point.  Null
// when there is none.  Valid until the run ends.
const crl_entry *certlib_newest_crl_at(std::string_view url,
                                       const xtk_x509_cert *named_by, bool delta);

// What storing crl would change among the entries (the CRL directory as
// certlib_crls_on_disk hands it), as the rule of SUPERSEDED= calls the CRLs
// of its issuer with it stored: it is up to date when the rule calls it
// superseded (of two the rule cannot tell apart, the stored one is the
// newer), and it replaces the CRLs of its scope, and the delta CRLs of it,
// that the rule calls superseded beside it.  One issued ahead of now is
// judged among those ahead of now, as of when they all are issued, and
// replaces nothing.
struct certlib_placement {
    // A CRL of its scope that the certificates do not refute is as new or
    // newer: storing it would change nothing.
    bool up_to_date = false;
    // One of them is newer: the CRL would take the scope back.
    bool older = false;
    // The CRLs that it supersedes, to be removed when it is stored.
    std::vector<const crl_entry *> superseded;
};
certlib_placement certlib_place_crl(const crl_entry &crl, crl_entry *const *entries,
                                    size_t count);

// The CRLs among the entries that answer for their scopes now, complete
// and delta, in the entries' order.
std::vector<const crl_entry *> certlib_current_crls(crl_entry *const *entries,
                                                    size_t count);

// The CA certificates of the store (basic constraints cA), one of each
// name, that answer for something of the store and have no CRL that
// counts: a certificate that they issued (other than a self-issued one)
// that no current complete CRL among the entries covers, or, where they
// issued none of the store's, complete CRLs among the entries of which
// none is current.  Coverage is the revocation engine's: by issuer name
// or, for an indirect CRL, by the cRLIssuer of a distribution point,
// whatever key signed the CRL; a CRL that its issuer's certificates
// refute or that carries a critical extension left unprocessed does not
// count.  In file order.
std::vector<const xtk_x509_cert *> certlib_cas_without_crl(crl_entry *const *entries,
                                                           size_t count);

// Calls callback once with every CRL in the CRL directory as it is now,
// not as the run loaded it, in ascending slot order: what a run that
// changes the store compares with while it holds the directory's lock.
// Files that the run loaded and that have not changed since are not read
// again; others that cannot be read or decoded are passed over without a
// message (the run's load reported those it met).  The entries are valid
// during the call only; arg is handed on.
using certlib_crls_cb = void (*)(crl_entry *const *entries, size_t count,
                                 void *arg);
int certlib_crls_on_disk(certlib_crls_cb callback, void *arg);

// True when the bytes of a CRL that a walk handed out are still the ones
// that were read: always for a file read whole; for a large one that the
// store mapped, while no page of it went missing and the file is still
// the one read (device, inode, size, modification time).  Asked after
// copying a CRL out: false means the copy may hold bytes the file never
// held together, and the store's warning for an unreadable file has been
// given.
bool certlib_crl_intact(const crl_entry *entry);

// ---- Revocation status --------------------------------------------------

// The one engine that tells whether certificates are revoked (RFC 5280,
// 6.3.3), over the whole path up to the trust anchor.

// The entry of a CRL that lists a certificate's serial number.
struct certlib_listing {
    xtk_ber_time date{};
    std::optional<int> reason;  // its reason code, as an XTK_REASON_* flag
    xtk_ber_time invalidity{};  // unset where it has no invalidity date
};

enum class certlib_answer { good, revoked, unknown };

// Why an answer is unknown, or why a CRL that covers a certificate was not
// used.  One row each in the table of texts that --status prints.
enum class certlib_why {
    none,
    no_crl,        // no stored CRL covers the certificate
    refuted,       // the CRL's issuer's certificates do not verify it
    no_crl_sign,   // it verifies only with a key that may not sign CRLs
    ahead,         // it is issued ahead of now
    unverifiable,  // no certificate of its issuer is stored
    expired,       // its next update has passed, and no current delta
                   // brings it current
    broken,        // an entry that does not read may hide the serial
    critical,      // a critical CRL extension that is not processed
    entry_critical,  // the same in an entry
    signer_revoked,  // the certificate that signs it is revoked
    signer_unknown,  // that certificate's own answer is unknown
    reasons,       // the usable CRLs together leave reasons uncovered
    not_a_ca,      // the store's certificates of its issuer may not issue
                   // certificates
};

struct certlib_verdict {
    certlib_answer kind = certlib_answer::unknown;
    certlib_why why = certlib_why::no_crl;
    certlib_listing entry;            // revoked: the entry that revokes it
    const crl_entry *crl = nullptr;   // the CRL that answered, or null
    std::string oid;                  // critical, entry_critical
    int missing = 0;                  // reasons: the reasons left uncovered
    size_t signer = 0;                // signer_*: the node of the signer
};

// keyCompromise to aACompromise: the reasons of RFC 5280, 5.3.1, that a
// CRL can speak for (bit 0 of ReasonFlags is unused), as XTK_REASON_* flags.
inline constexpr int certlib_all_reasons =
    XTK_REASON_KEY_COMPROMISE | XTK_REASON_CA_COMPROMISE | XTK_REASON_AFFILIATION_CHANGED |
    XTK_REASON_SUPERSEDED | XTK_REASON_CESSATION_OF_OPERATION | XTK_REASON_CERTIFICATE_HOLD |
    XTK_REASON_PRIVILEGE_WITHDRAWN | XTK_REASON_AA_COMPROMISE;

// One CRL that covers a certificate, as the engine judged it.
struct certlib_consulted {
    const crl_entry *crl = nullptr;    // a complete CRL
    const crl_entry *delta = nullptr;  // the current delta CRL of its scope
    bool delta_used = false;           // the delta is verified and applied
    int reasons = 0;                   // the reasons it speaks for
    const xtk_x509_cert *signer = nullptr;  // the certificate that verified it
    certlib_why unusable = certlib_why::none;  // why it was not used
    std::string oid;                   // critical, entry_critical
};

// One certificate of the answers: one asked about, an issuer met on the
// way up, or the signer of a CRL that one of them needs.
struct certlib_status_node {
    const xtk_x509_cert *cert = nullptr;
    std::string serial;               // as the report writes it
    // A self-signed certificate of the store: the trust anchor, left out
    // of the path (RFC 5280, 6.1) and not checked.
    bool anchor = false;
    bool ca = false;                  // its basic constraints say cA
    std::vector<size_t> issuers;      // nodes of its issuer's certificates
    std::vector<certlib_consulted> consulted;
    certlib_verdict own;              // from its own CRLs
    certlib_verdict result;           // with the path's
    size_t decided_by = 0;            // the node whose own answer it is
};

struct certlib_status_graph {
    std::vector<certlib_status_node> nodes;
    std::vector<size_t> asked;        // the node of each certificate asked
};

// The certificate of the store that verifies each of count stored CRLs
// for the engine (its issuer's name, cRLSign, any key), null where none
// does; in their order.  What an export writes beside the CRLs so that a
// verifier that reads the directory alone finds the signers.
std::vector<const xtk_x509_cert *> certlib_crl_signers(const crl_entry *const *crls,
                                                       size_t count);

// The answers for count certificates, stored or not, in their order.  A
// certificate is revoked when any usable CRL that covers it lists it with
// a final reason, or with a hold that no current delta lifts; good when
// none does and the usable current ones together cover every reason, for
// it and for every certificate of its path; else unknown.  Its records
// are the store's, valid until the run ends; the certificates handed in
// must live as long as the graph.
certlib_status_graph certlib_revocation_status(const xtk_x509_cert *const *certs,
                                               size_t count);
