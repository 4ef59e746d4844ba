// A small PKI described as data: CA certificates, CRLs and leaves, each
// named by its CN under O=Example and made with the test support library;
// placed in a store, asked through `revstore --status -i`, and asked of
// OpenSSL's verifier over the same files.  The PKI table and the random
// differential both build on it.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/material.h"
#include "tests/support/run.h"

namespace pki {

enum class Answer { good, revoked, unknown };
const char *text_of(Answer a);

struct Cert {
    std::string cn;
    int key = 0;                   // ts::key(ec, key)
    std::string serial = "01";
    std::string issuer{};          // the issuer's CN; empty: self-signed
    int signer = -1;               // the issuer's key; -1: its own (self-signed)
    bool ca = true, cert_sign = true, crl_sign = true;
    bool crl_signer = false;       // not a CA: a separate CRL signer (crl_sign: with cRLSign)
    std::vector<std::string> dps{};  // CRL distribution point URLs
    std::string crl_issuer{};      // the CN of its distribution points' cRLIssuer
    std::vector<std::optional<int>> dp_reasons{};  // per dp: its reasons; none: all
    bool key_id = true;            // a subject key identifier
};

struct Entry {
    std::string serial;
    std::optional<int> reason{};   // CRL reason code
    std::string cert_issuer{};     // the CN of the certificate issuer entry extension
    bool critical_unknown = false; // a critical entry extension nobody processes
};

struct Crl {
    std::string issuer;            // CN
    int signer = 0;                // the key that signs it, also its key identifier
    int number = 1;
    std::optional<int> base{};     // a delta CRL's base number
    std::time_t this_update = 0, next_update = 0;  // 0: an hour ago, in a week
    std::optional<ts::IdpSpec> idp{};
    bool critical_unknown = false; // a critical CRL extension nobody processes
    bool freshest = false;         // names where its deltas are (RFC 5280, 5.2.6)
    std::vector<Entry> entries{};
    bool key_id = true;            // an authority key identifier
};

struct Pki {
    std::vector<Cert> cas{};       // stored in certs/
    std::vector<Crl> crls{};       // stored as slots 0, 1, ... in this order
    std::vector<Cert> leaves{};    // asked with -i
};

constexpr int key_compromise = 1, ca_compromise = 2, affiliation_changed = 3,
              superseded = 4, cessation = 5, hold = 6, remove_from_crl = 8;

ts::Name name_of(const std::string &cn);
std::string subject_of(const std::string &cn);  // as the report writes it
ts::Bytes der_of(const Cert &c);
// A separate CRL signer of the CA's name under its issuer, with another key.
Cert crl_signer(const Cert &ca, int key, const std::string &serial, bool crl_sign = true);
ts::Bytes der_of(const Crl &c);
// The revocation date of every entry: a fixed time, so that answers can be
// written out.
extern const std::time_t revoked_at;
extern const std::string revoked_at_text;

// The CA certificates in certs/ and the CRLs as slots, in order.
void place(const ts::TempStore &store, const Pki &p);
// --status -i LEAF, the leaf as PEM in the store's directory.
ts::Result status(const ts::TempStore &store, const Cert &leaf, bool json = false);
Answer answer_of(const ts::Result &r);

// What `openssl verify` answered, read from its first error: none is
// good, "certificate revoked" of the path itself revoked, any other
// unknown.  The command goes on after some errors (an expired CRL, one not
// yet valid, a critical extension) and may end with "OK", or with what the
// CRL it should not have used says.
Answer verify_answer(int status, const std::string &said);

// OpenSSL's verifier over the PKI's files: its answer and what it said.
struct Oracle {
    Answer answer;
    std::string said;
};
Oracle openssl(const ts::TempStore &store, const Pki &p, const Cert &leaf);

// The PKI in words, one line per object, to replay a case by hand.
std::string describe(const Pki &p);

} // namespace pki
