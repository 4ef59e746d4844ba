// The X.509 toolkit: CRL and certificate decoding, names, times, big
// integers, public keys, base64, file output, memory and fatal errors.
// Everything the tool and the store know of the toolkit is in this header
// and in xtk.hpp, which adds owners and the functions for C++ callers; no
// type of the library underneath appears in either.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

// ---- Configuration and start-up -------------------------------------------

struct xtk_config {
    int strict_der;        // refuse BER constructions that DER forbids
    int reserved[7];
};

// Fills a zeroed configuration record with the defaults.
int xtk_x509_library_set_default_config(xtk_config *config);
// True when the toolkit is ready for use.  From then on, an allocation of
// the toolkit that fails calls the new handler (std::set_new_handler).
int xtk_x509_library_initialize(xtk_config *config);
// The name and version of the cryptographic library underneath, as it
// reports them at run time; it stays the toolkit's.
const char *xtk_library_version();

// ---- Errors, formatting, memory -------------------------------------------

// Prints the message and a line end on standard error, ends the run with 1.
[[noreturn]] void xtk_fatal(const char *format, ...)
    __attribute__((format(printf, 1, 2)));
int xtk_vsnprintf(char *dest, size_t size, const char *format, va_list ap);

// Null on failure.  xtk_free releases these and every new text or buffer
// that a function below says is new.
void *xtk_malloc(size_t size);
void *xtk_realloc(void *block, size_t old_size, size_t new_size);
void xtk_free(void *block);

// ---- Base64 ---------------------------------------------------------------

// A new NUL-terminated copy of the bytes without white space, or null.
char *xtk_base64_remove_whitespace(const unsigned char *bytes, size_t count);
// New decoded bytes and their count, or null for invalid characters, bad
// padding or an empty text.  *count is written only on success.
unsigned char *xtk_base64_to_buf(const char *text, size_t *count);

// ---- File output ----------------------------------------------------------

// A null name writes to standard output.  A named file is created or
// truncated, or with append set appended to (created if missing).  PEM lines
// are 64 characters, ended by LF.  Any failure (open, write, flush, close)
// gives false.
bool xtk_write_file(const char *name, const unsigned char *bytes,
                    size_t count, bool append = false);
bool xtk_write_file_base64(const char *name, const char *first_line,
                           const char *last_line, const unsigned char *bytes,
                           size_t count, bool append = false);
// The same to a descriptor open for writing, which stays open, at its
// offset; nothing is synced.
bool xtk_write_fd(int fd, const unsigned char *bytes, size_t count);
bool xtk_write_fd_base64(int fd, const char *first_line, const char *last_line,
                         const unsigned char *bytes, size_t count);

// ---- Values in caller storage ---------------------------------------------

// A point in time, UTC.  Set by the getters below; cleared means absent.
struct xtk_ber_time {
    int set;
    int64_t seconds;       // since 1970-01-01T00:00:00Z, may be negative
};

// True when the time is set.
int xtk_ber_time_available(const xtk_ber_time *time);
// A new text "YYYY-MM-DDTHH:MM:SSZ"; returns 0 on success.
int xtk_ber_time_to_string(const xtk_ber_time *time, char **text);
// The room a time's text takes, terminator included (xtk.hpp).
enum : size_t { XTK_TIME_TEXT_SIZE = 160 };

// A signed integer of any size.  Fields are the toolkit's.
struct xtk_mprz {
    int negative;
    size_t size;           // magnitude bytes in use, big-endian, no leading 0
    size_t capacity;
    unsigned char *magnitude;
};

void xtk_mprz_init(xtk_mprz *integer);
void xtk_mprz_clear(xtk_mprz *integer);
// Number of digits in the base; only base 2 (bit count) is supported.
int xtk_mprz_get_size(const xtk_mprz *integer, int base);
// A new text of the integer in base 2 to 36 (lower-case digits, no leading
// zeros, "0" for zero, "-" before a negative value).  The first argument
// must be null.
char *xtk_mprz_get_str_compat(char *dest, int base, const xtk_mprz *integer);

// ---- General names --------------------------------------------------------

// Name-type codes.
enum : int32_t {
    XTK_GN_DIRNAME_LEGACY = 0,
    XTK_GN_UNIQUE_ID = 1,
    XTK_GN_EMAIL = 2,
    XTK_GN_DNS = 3,
    XTK_GN_IP = 4,
    XTK_GN_DIRNAME = 5,
    XTK_GN_X400 = 6,
    XTK_GN_EDI = 7,
    XTK_GN_URI = 8,
    XTK_GN_RID = 9,
    XTK_GN_OTHER = 10,
};

struct xtk_name_list_state;

// One name of a general-names list.  Callers may walk next and read type,
// and read the value through xtk_general_name_value (xtk.hpp); the rest is
// the toolkit's.  Lists belong to the object they came from.
struct xtk_general_name {
    xtk_general_name *next;
    int32_t type;
    xtk_name_list_state *list;  // shared by all names of one list
    const unsigned char *value; // IP bytes, or the NUL-terminated text
    size_t value_len;
};

// Each hands out the next name of its type and returns 1, or returns 0 when
// none is left (or the list is null).  Every type keeps its own cursor per
// list; a cursor that reaches the end starts again from the front, so a list
// can be rendered more than once.  Texts stay the toolkit's.
int xtk_x509_name_pop_ip(xtk_general_name *list, const unsigned char **bytes,
                         size_t *count);
int xtk_x509_name_pop_dns(xtk_general_name *list, const char **text);
int xtk_x509_name_pop_uri(xtk_general_name *list, const char **text);
int xtk_x509_name_pop_email(xtk_general_name *list, const char **text);
int xtk_x509_name_pop_rid(xtk_general_name *list, const char **text);
int xtk_x509_name_pop_directory_name(xtk_general_name *list,
                                     const char **text);

// ---- Extension numbers ----------------------------------------------------

// One numbering for CRL and entry extensions.  An extension under the PKIX
// private arc without a number of its own counts as XTK_EXT_PRIVATE; every
// other unlisted one as XTK_EXT_UNKNOWN.
enum : int {
    XTK_EXT_AUTHORITY_KEY_ID = 0,
    XTK_EXT_SUBJECT_KEY_ID = 1,
    XTK_EXT_KEY_USAGE = 2,
    XTK_EXT_PRIVATE_KEY_USAGE_PERIOD = 3,
    XTK_EXT_CERTIFICATE_POLICIES = 4,
    XTK_EXT_POLICY_MAPPINGS = 5,
    XTK_EXT_SUBJECT_ALT_NAME = 6,
    XTK_EXT_ISSUER_ALT_NAME = 7,
    XTK_EXT_SUBJECT_DIRECTORY_ATTRIBUTES = 8,
    XTK_EXT_BASIC_CONSTRAINTS = 9,
    XTK_EXT_NAME_CONSTRAINTS = 10,
    XTK_EXT_POLICY_CONSTRAINTS = 11,
    XTK_EXT_PRIVATE = 12,
    XTK_EXT_AUTHORITY_INFO_ACCESS = 13,
    XTK_EXT_CRL_DISTRIBUTION_POINTS = 14,
    XTK_EXT_EXTENDED_KEY_USAGE = 15,
    XTK_EXT_REASON_CODE = 16,
    XTK_EXT_HOLD_INSTRUCTION_CODE = 17,
    XTK_EXT_INVALIDITY_DATE = 18,
    XTK_EXT_CRL_NUMBER = 19,
    XTK_EXT_ISSUING_DISTRIBUTION_POINT = 20,
    XTK_EXT_DELTA_CRL_INDICATOR = 21,
    XTK_EXT_CERTIFICATE_ISSUER = 22,
    XTK_EXT_UNKNOWN = 23,
};

// Reason flags as the reason-code getter hands them.
enum : int {
    XTK_REASON_UNSPECIFIED = 0x80,
    XTK_REASON_KEY_COMPROMISE = 0x40,
    XTK_REASON_CA_COMPROMISE = 0x20,
    XTK_REASON_AFFILIATION_CHANGED = 0x10,
    XTK_REASON_SUPERSEDED = 0x08,
    XTK_REASON_CESSATION_OF_OPERATION = 0x04,
    XTK_REASON_CERTIFICATE_HOLD = 0x02,
    XTK_REASON_PRIVILEGE_WITHDRAWN = 0x01,
    XTK_REASON_REMOVE_FROM_CRL = 0x4000,
    XTK_REASON_AA_COMPROMISE = 0x8000,
};

// ---- CRLs -----------------------------------------------------------------

struct xtk_x509_crl;
struct xtk_x509_revoked;

xtk_x509_crl *xtk_x509_crl_allocate();
// 0 when the bytes are exactly one CRL; trailing bytes are refused.
int xtk_x509_crl_decode(const unsigned char *bytes, size_t count,
                        xtk_x509_crl *crl);
void xtk_x509_crl_free(xtk_x509_crl *crl);

// The issuer name text; it stays the toolkit's.
int xtk_x509_crl_get_issuer_name(xtk_x509_crl *crl, const char **text);
// Either time may come back unset (next update is optional).
int xtk_x509_crl_get_update_times(xtk_x509_crl *crl, xtk_ber_time *this_update,
                                  xtk_ber_time *next_update);
// The getters return 0 when the extension was found and decoded; on any
// other result the out-values are cleared (null list, zero, unset).
int xtk_x509_crl_get_issuer_alternative_names(xtk_x509_crl *crl,
                                              xtk_general_name **list,
                                              int *critical);
int xtk_x509_crl_get_crl_number(xtk_x509_crl *crl, xtk_mprz *integer,
                                int *critical);
int xtk_x509_crl_get_delta_crl_indicator(xtk_x509_crl *crl, xtk_mprz *integer,
                                         int *critical);
// True when an extension of that number is present; critical is true when
// any of them is critical.
int xtk_x509_crl_ext_available(xtk_x509_crl *crl, int number, int *critical);
// Every extension number present, at once: bit n of present is set when
// xtk_x509_..._ext_available(n) is true, bit n of critical when it also
// reports critical.  Both 0 for an object that does not decode.
struct xtk_ext_numbers {
    uint32_t present;
    uint32_t critical;
};
xtk_ext_numbers xtk_x509_crl_ext_numbers(xtk_x509_crl *crl);

// Entries in the CRL's own order; they stay the CRL's.  The entry handed out
// may be reused by the next call, so only the latest one is valid.
xtk_x509_revoked *xtk_x509_crl_get_revoked(xtk_x509_crl *crl);
xtk_x509_revoked *xtk_x509_revoked_get_next(xtk_x509_revoked *entry);
int xtk_x509_revoked_get_serial_number(xtk_x509_revoked *entry,
                                       xtk_mprz *integer);
int xtk_x509_revoked_get_revocation_date(xtk_x509_revoked *entry,
                                         xtk_ber_time *time);
int xtk_x509_revoked_get_reason_code(xtk_x509_revoked *entry, int *flags,
                                     int *critical);
// The OID in dotted form; it stays the toolkit's.
int xtk_x509_revoked_get_hold_instruction_code(xtk_x509_revoked *entry,
                                               const char **oid,
                                               int *critical);
int xtk_x509_revoked_get_invalidity_date(xtk_x509_revoked *entry,
                                         xtk_ber_time *time, int *critical);
int xtk_x509_revoked_ext_available(xtk_x509_revoked *entry, int number,
                                   int *critical);
xtk_ext_numbers xtk_x509_revoked_ext_numbers(xtk_x509_revoked *entry);

// ---- Certificates (for the store; the rest is in xtk.hpp) -----------------

struct xtk_x509_cert;
void xtk_x509_cert_free(xtk_x509_cert *cert);
void xtk_x509_name_list_free(xtk_general_name *list);
using xtk_text_cb = void (*)(const char *text, void *arg);

// The callback of the name-attribute walks (xtk.hpp): true stops the walk.
using xtk_attribute_cb = bool (*)(const char *value, void *arg);

// ---- Public keys ----------------------------------------------------------

struct xtk_public_key;

struct xtk_key_type {
    int32_t code;          // 1 RSA, 2 DSA, 3 EC
};

struct xtk_pk_algorithm {
    const char *name;      // the toolkit's own: "rsa", "dsa", "ec"
    const char *sign;      // signature scheme
    const char *oid;       // dotted
    const char *std_name;  // "rsaEncryption", "dsaEncryption", "id-ecPublicKey"
};

struct xtk_oid_record {
    const char *oid;
    const char *name;      // as printed
    const char *std_name;
    const xtk_key_type *key_type;
};

// Info codes of xtk_public_key_get_info.
enum : int {
    XTK_PKINFO_END = 0,
    XTK_PKINFO_DSA_Y = 20,
    XTK_PKINFO_DSA_P = 22,
    XTK_PKINFO_DSA_Q = 24,
    XTK_PKINFO_DSA_G = 25,
    XTK_PKINFO_RSA_N = 26,
    XTK_PKINFO_RSA_E = 27,
};

void xtk_public_key_free(xtk_public_key *key);
const xtk_pk_algorithm *xtk_x509_public_key_algorithm(
    const xtk_public_key *key);
// Class 0 looks up public-key algorithms by standard name.
const xtk_oid_record *xtk_oid_find_by_std_name_of_type(const char *name,
                                                       int oid_class);
// Pairs of (info code, xtk_mprz *) ended by XTK_PKINFO_END; 0 when all
// were filled.
int xtk_public_key_get_info(const xtk_public_key *key, int code, ...);
