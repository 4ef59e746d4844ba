// The program's global state, all of it.  One thread reads and writes it.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/certlib.h"
#include "platform/xtk.h"

extern int verbose;                 // set by main for -v; read by print_crl
extern bool json_output;            // set by main for --json; read by print_crl
extern int matches;                 // set by every CRL callback and refresh_from_cert; read by its operation
extern int errors;                  // set by a failed deletion; read by remove_crls
extern std::set<std::string> removed_slots; // written by remove_crl; read by it and remove_crls
// certlib_mode and p11f are declared by the store: main ORs the debug flag
// into certlib_mode, nothing sets p11f.
extern const char *extract_outfile; // set by extract_crls; read by extract_crl
extern const char *extract_format;  // set by extract_crls; read by extract_crl
extern bool extract_started;        // set by the first write of -e; later writes append
extern xtk_config *x509config;      // set by main before the toolkit starts
extern long fetch_timeout;          // set by main for --timeout; read by every fetch

// Written by export_crls and export_crl only.
struct export_state {
    const char *dir = nullptr;               // the hashed directory
    std::map<std::string, int> per_hash;     // CRLs written under each hash
    std::set<std::string> slots;             // slots written
    std::set<std::string> written;           // file names written
};
extern export_state exporting;

// Written by refresh_crls and refresh_from_cert only.
struct refresh_source {
    std::string url;
    std::string issuer;  // of the certificate that names it: the CRL's issuer
    bool delta = false;  // named as where delta CRLs are published
};
struct refresh_state {
    std::vector<refresh_source> sources;  // each URL once, first seen first
    std::set<std::string> urls;
};
extern refresh_state refreshing;

// The printer's settings, held by ipf_printer; written by iprintf_set,
// ipf_indent also by iprintf.
extern int32_t &ipf_width;
extern int32_t &ipf_indent;
extern int32_t &ipf_step;

// True when -d was given.
inline bool debug_enabled() { return (certlib_mode & CERTLIB_DEBUG) != 0; }
