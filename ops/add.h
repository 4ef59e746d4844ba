// Adding a CRL (-a) to the database.
#pragma once

#include <cstddef>

// Reads one CRL, BER or PEM, from infile or standard input and stores its
// BER bytes under the lowest free slot.  Returns the stored byte count;
// every failure ends the run with status 1.
size_t add_crl(const char *infile);
