// The indented report of a CRL and the renderers of its fields, all printed
// through iprintf.  A renderer returns 0 when it rendered its field, else
// non-zero; every text a renderer prints ends its lines, except the closing
// "#i" markup, which stays held in the printer until the next text.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/certlib.h"
#include "platform/xtk.h"

// ---- The CRL (crl.cpp) ----------------------------------------------------

// Labels of the extension numbers, indexed by number, ended by a null entry.
extern const char *const ext_table[25];

// The whole report, from "CRL = " to the last revoked entry.  0 when printed
// to its end; 1 when the issuer name, the update times or an entry could not
// be read, after an "[error]" line.
int dump_crl(xtk_x509_crl *crl);
// The CRL's "Available = " line.  Returns 0.
int dump_crl_ext(xtk_x509_crl *crl);
// The ext_table text for the number, or "failure" outside 0 to 23.
const char *get_ext(int number);
// The label (no markup), the time's text and a line end, in one call.
// Returns 0.
int dump_time(const char *label, const xtk_ber_time *time);
inline int dump_time(const xtk_ber_time *time) { return dump_time("", time); }
// The label (no markup), the integer in base 16 and a line end, in one
// call.  Returns 0.
int dump_number(const char *label, const xtk_mprz *integer);
inline int dump_number(const xtk_mprz *integer) { return dump_number("", integer); }
// "<name>" and a line end; a wrapped name continues one step deeper.
void dump_name(const char *text);

// ---- Revoked entries (revoked.cpp) ----------------------------------------

// "RevokedCertList = " and one numbered block per entry from the given one
// (null for none).  0 when all were printed; 1 when an entry lacks its serial
// number or revocation date, after an "[error]" line.
int dump_revoked(xtk_x509_revoked *entry);
// The entry's "Available = " line.  Returns 0.
int dump_revoked_ext(xtk_x509_revoked *entry);
// The names of the set reason flags, each with a blank after it, and a line
// end.  Returns 0.
int dump_reason(int flags);
// The name of the first reason flag that is set, as dump_reason prints it,
// or null when none is.
const char *reason_name(int flags);
// The names of every reason flag that is set, in dump_reason's order.
std::vector<const char *> reason_names_of(int flags);

// ---- JSON (json.cpp) ------------------------------------------------------

// The CRL as one line of JSON on standard output: its slot (or the name
// that stands for it), issuer, hash, times, numbers, the store's judgement
// (null where standing is) and the digest of its bytes; with revoked, every
// entry too, written as it is read.
void print_crl_json(const crl_entry *entry, const certlib_standing *standing,
                    bool revoked);

// What one URL of --refresh came to.
struct refresh_outcome {
    const char *url;
    const char *result;     // "stored", "up-to-date", "older" or "failed"
    int slot;               // where it was stored, else -1
    const char *reason;     // why it failed, else null
    const char *reason_code;  // the same as a stable code, for scripts
    long http_status;       // 0 where no HTTP answer came
    double seconds;         // the transfer's
    xtk_x509_crl *crl;      // the CRL of the answer, where one was read
};

// The outcome as one line of JSON through the printer's sink
// (refresh_json.cpp): the slot as text, as the listing has it; null for
// what did not happen, an HTTP status without an HTTP answer among them;
// and the issuer, number and times of the CRL that was read.
void print_refresh_json(const refresh_outcome &outcome);

// What -e -o did to its file, as one line of JSON (written_json.cpp):
// {"file": ..., "changed": true|false}.
void print_output_json(const char *file, bool changed);

// What --export-hashed did to its directory, as one line of JSON: the
// names of the files written, of those left as they were (they held the
// bytes already) and of those removed, and whether any was written or
// removed.
struct export_outcome {
    const char *directory;
    const std::vector<std::string> &written;
    const std::vector<std::string> &unchanged;
    const std::vector<std::string> &removed;
};
void print_export_json(const export_outcome &outcome);

// What --status answers for one certificate.  Every text is null where it
// does not apply.
struct status_answer {
    const char *subject;        // null for input that holds no readable certificate
    const char *issuer;
    const char *serial;         // lower-case hex
    const char *status;         // "good", "revoked" or "unknown"
    const char *reason;         // of the revocation, as the report names it
    const xtk_ber_time *revocation_date;
    const xtk_ber_time *invalidity_date;
    const char *why;            // why the status is unknown
    const char *why_code;       // the same as a stable code, for scripts
    const char *crl_slot;       // the CRL that answered
    const char *decided_by;     // the subject of the certificate whose answer
                                // it is, itself or one of its issuers
};

// The answer as one line of JSON on standard output (status_json.cpp).
void print_status_json(const status_answer &answer);

// ---- General names (names.cpp) --------------------------------------------

// Summary texts, indexed by name-type code.
extern const char *const name_types[11];

// A summary of every name's type in list order, then the values of the IP,
// DNS, URI, e-mail, RID and directory names, family by family.  A null list
// is an empty one.  1 when a value was printed, else 0.
int dump_names(xtk_general_name *list);

// ---- Further fields (fields.cpp) ------------------------------------------

// The key's algorithm names and, for RSA and DSA, its numbers.  1 for a null
// or unreadable key, after a bracketed note; 0 otherwise, an unsupported key
// type (noted) included.
int dump_public_key(const xtk_public_key *key);
// The names of the set key-usage flags, each with a blank after it, and a
// line end.  Returns 0.
int dump_usage(unsigned flags);
// The text of a CRL reason code 0 to 6 or 8 and 0; 1 and nothing printed for
// any other code.
int dump_crl_reason(int code);
// " : " and the bytes in hexadecimal, 20 to a row, and a line end.  Returns 0.
int dump_hex(const unsigned char *bytes, size_t length);
