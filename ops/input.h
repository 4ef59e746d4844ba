// Reading the input of -a and -l -i: a BER CRL, PEM text with one CRL, or
// a PEM bundle of several blocks.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/fetch/fetch.h"
#include "platform/x509/x509.hpp"

using buffer_ptr = xtk_buffer_ptr;

// Inputs larger than this are refused before they are read whole.
inline constexpr size_t input_limit = size_t{1} << 30;

// One CRL of the input.
struct input_crl {
    const unsigned char *bytes;  // its BER bytes, in buffers of the input
    size_t count;
    xtk_crl_ptr crl;
    int block;                   // 1-based in a bundle, else 0
};

// The decoded CRLs read the buffers' bytes in place, so crls comes last:
// it is destroyed before the buffers.
struct crl_input {
    buffer_ptr input;                 // what was read
    std::vector<buffer_ptr> decoded;  // the decoded PEM bodies
    std::vector<input_crl> crls;      // at least one
    bool bundle = false;              // PEM with several blocks
    // What the server said of a fetched input (fetch.h), else empty.
    std::string etag;
    std::string last_modified;
};

// The bytes of infile (standard input when null; fetched when it is a URL
// that is_fetch_url takes), read whole, with a NUL behind them; *count is
// their number.  More than limit bytes are refused as soon as they are
// read.  A failure ends the run with status 1 after its message.  A
// fetch's validators go to seen, where it is given.
buffer_ptr read_input(const char *infile, size_t *count, size_t limit = input_limit,
                      crl_input *seen = nullptr);

// Reads infile (standard input when null; fetched when it is a URL that
// is_fetch_url takes) whole and detects its encoding; every CRL of a bundle
// is decoded, blocks that are no CRL are passed over.  Every failure ends
// the run with status 1 after its message.
crl_input read_crl_input(const char *infile);

// Detects the CRLs of a fetched body as read_crl_input does, with the same
// debug traces.  Where it holds none, crls is empty and *refusal is the
// catalogue text of what read_crl_input would say; else it is null.
// Where the body cannot be read back, *error is its errno and crls empty.
crl_input crl_input_of(const fetch_body &body, const char **refusal, int *error);
