// Reading the base64 body of PEM armour, whatever its label.
#pragma once

#include <cstddef>

// New decoded bytes of the body, with *count set to their number, or null.
// With no usable body the input buffer is released; on a decoding failure
// it is not.
unsigned char *pem_to_ber(unsigned char *buffer, size_t *count);
