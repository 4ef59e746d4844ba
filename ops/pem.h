// Reading the base64 body of PEM armour, whatever its label.
#pragma once

#include <cstddef>
#include <vector>

// New decoded bytes of the body, with *count set to their number, or null.
// With no usable body the input buffer is released; on a decoding failure
// it is not.
unsigned char *pem_to_ber(unsigned char *buffer, size_t *count);

// True when pem_to_ber finds a body to decode in the bytes, and so keeps
// the buffer even where the body does not decode.
bool pem_has_body(const unsigned char *bytes, size_t count);

// The base64 body of one armoured block: bytes [start, end) of the input.
struct pem_body {
    size_t start;
    size_t end;
};

// The non-empty bodies of the complete blocks, in order, paired as
// pem_to_ber pairs armour lines: each body runs from the line after an
// opening line to the first dash of the next closing line.
std::vector<pem_body> pem_bodies(const unsigned char *bytes, size_t count);

// New decoded bytes of one body, with *count set to their number, or null
// when it does not decode.  The input stays the caller's.
unsigned char *pem_body_to_ber(const unsigned char *bytes, pem_body body,
                               size_t *count);
