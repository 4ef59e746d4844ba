// The command line: the option table, its scan, and the texts that
// describe it (--help, --version).
#pragma once

struct options {
    bool usage_requested = false;  // -h, -?, an unknown option or none at all
    bool help = false;             // --help
    bool version = false;          // --version
    bool json = false;             // --json
    bool add = false, remove = false, extract = false, list = false;
    bool refresh = false;          // --refresh
    bool status = false;           // --status
    const char *infile = nullptr;
    const char *outfile = nullptr;
    const char *format = nullptr;
    const char *export_dir = nullptr;  // --export-hashed
    bool with_certificates = false;    // --with-certificates
    bool changed_status = false;       // --changed-status
};

// Scans the options by the POSIX rule: the first argument that is not an
// option ends them; optind then names the first pattern.  Sets the debug
// flag and verbose as it goes.
options scan_options(int argc, char **argv);

// The whole help on standard output.
void print_help();
// "revstore <version>" and the toolkit library's version.
void print_version();
