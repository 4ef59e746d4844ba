// The pattern arguments of the command line, as a certspec for the store.
#pragma once

#include <string>
#include <vector>

#include "platform/certlib.h"

// A certspec with every text and array it points to: copies of the
// arguments, their rewrites, and the empty pattern of search_certs.
// Released with the object; it neither copies nor moves, since the record
// points into it.
class owned_certspec {
public:
    owned_certspec(const owned_certspec &) = delete;
    owned_certspec &operator=(const owned_certspec &) = delete;
    // The record, or null when no pattern was given.
    certspec *get() { return given_ ? &spec_ : nullptr; }

private:
    friend owned_certspec gather_certspec(char **arguments, int count);
    owned_certspec(char **arguments, int count);

    std::vector<std::string> includes_, excludes_;
    std::string empty_;
    // includes_ and then the empty pattern, which only search_certs counts.
    std::vector<char *> include_texts_;
    std::vector<char *> exclude_texts_;
    certspec spec_{};
    bool given_ = false;
};

// The certspec of the count arguments; its get() is null when count is 0.
// An argument that begins with "!" is an exclude pattern of the rest.  An
// include list that is not empty holds one entry past its count, the empty
// pattern.
owned_certspec gather_certspec(char **arguments, int count);
// Rewrites bare slot numbers, addresses and e-mail addresses in place into
// the store's "SLOT=", "IP=" and "EMAIL=" patterns.
void prepare_pattern(std::vector<std::string> &patterns);
// Before the certificate phase: slot patterns name CRL files, not
// certificates, so they leave the include list.  spec comes from
// gather_certspec; when every include was a slot pattern, its empty
// pattern remains, which selects nothing where an empty list would select
// everything.
void search_certs(certspec *spec);
