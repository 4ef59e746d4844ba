// The program's mutable state: one record for the run, and the two words
// that the store's header has the program define.  One thread reads and
// writes it.
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "platform/certlib.h"
#include "platform/xtk.h"

// Everything a run changes, as a new process starts with it.
struct run_state {
    int verbose = 0;                  // set by main for -v; read by the listing
    bool json_output = false;         // set by main for --json; read by the operations that print
    int matches = 0;                  // set by every CRL callback; read by its operation
    int errors = 0;                   // set by a failed deletion; read by remove_crls
    std::set<std::string> removed_slots; // written by remove_crl; read by it and remove_crls
    const char *extract_outfile = nullptr; // set by extract_crls; read by extract_crl
    const char *extract_format = nullptr;  // set by extract_crls; read by extract_crl
    int extract_fd = -1;              // set by extract_crls for -o: where the CRLs go
    int extract_open_error = 0;       // set by extract_crls where -o could not be
                                      // opened; read by extract_crl to say why
    std::set<std::string> pending_scratch; // written by ReplacedFile; removed when the run exits
    xtk_config config{};              // the toolkit's configuration, filled by main
    xtk_config *x509config = nullptr; // set by main before the toolkit starts
    long fetch_timeout = 30;          // set by main for --timeout; read by every fetch
    int64_t refresh_tolerance = 24 * 60 * 60; // set by main for --tolerance; read by the refresh
    // The printer's settings and buffers, standard output's buffer among
    // them, are the printer's own record, ipf_printer (report/iprintf.h), a
    // layer above this one.
};
extern run_state the_run;

// Back to a fresh process's state, for tests that run operations
// in-process: the record, certlib_mode and p11f.
void reset_run_state();

// The names the program knows its state by.
inline int &verbose = the_run.verbose;
inline bool &json_output = the_run.json_output;
inline int &matches = the_run.matches;
inline int &errors = the_run.errors;
inline std::set<std::string> &removed_slots = the_run.removed_slots;
inline const char *&extract_outfile = the_run.extract_outfile;
inline const char *&extract_format = the_run.extract_format;
inline int &extract_fd = the_run.extract_fd;
inline int &extract_open_error = the_run.extract_open_error;
inline xtk_config *&x509config = the_run.x509config;
inline long &fetch_timeout = the_run.fetch_timeout;
inline int64_t &refresh_tolerance = the_run.refresh_tolerance;
// certlib_mode and p11f are declared by the store, which reads them as
// plain words: they stay beside the record.  main ORs the debug flag into
// certlib_mode, nothing sets p11f.

// True when -d was given.
inline bool debug_enabled() { return (certlib_mode & CERTLIB_DEBUG) != 0; }
