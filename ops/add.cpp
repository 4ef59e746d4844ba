#include "ops/add.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "front/diag.h"
#include "front/fatal.h"
#include "ops/pem.h"
#include "ops/slot_file.h"
#include "platform/xtk.h"

namespace {

struct xtk_buffer_free {
    void operator()(unsigned char *block) const { xtk_free(block); }
};
using buffer_ptr = std::unique_ptr<unsigned char, xtk_buffer_free>;

// Volatile, so that the store that nothing reads stays.
unsigned char *volatile abandoned_input = nullptr;

struct crl_free {
    void operator()(xtk_x509_crl *crl) const { xtk_x509_crl_free(crl); }
};
using crl_ptr = std::unique_ptr<xtk_x509_crl, crl_free>;

// Every free byte but one is read into, so the NUL behind the data always
// fits.  The buffer at least doubles when it grows: a CRL of tens of
// megabytes must not be copied once per kilobyte read.
buffer_ptr read_all(std::FILE *in, const char *name, size_t *count)
{
    unsigned char *buffer = nullptr;
    size_t size = 0;
    *count = 0;
    do {
        if (size - *count < 1024) {
            if (size > SIZE_MAX / 2)
                no_memory();
            size_t grown = std::max(size * 2, *count + 1024);
            void *block = xtk_realloc(buffer, *count, grown);
            if (!block)
                no_memory();
            buffer = static_cast<unsigned char *>(block);
            size = grown;
        }
        *count += std::fread(buffer + *count, 1, size - *count - 1, in);
        if (std::ferror(in)) {
            std::perror(name);
            finish(1);
        }
    } while (!std::feof(in));
    buffer[*count] = '\0';
    return buffer_ptr(buffer);
}

buffer_ptr read_input(const char *infile, size_t *count)
{
    if (!infile)
        return read_all(stdin, "stdin", count);
    std::FILE *in = std::fopen(infile, "r");
    if (!in) {
        std::perror(infile);
        finish(1);
    }
    buffer_ptr input = read_all(in, infile, count);
    std::fclose(in);
    return input;
}

crl_ptr decode_crl(const unsigned char *bytes, size_t count)
{
    crl_ptr crl(xtk_x509_crl_allocate());
    if (!crl)
        no_memory();
    if (xtk_x509_crl_decode(bytes, count, crl.get()) != 0) {
        debug(N_("Not BER format."));
        return nullptr;
    }
    debug(N_("This is a CRL."));
    return crl;
}

} // namespace

size_t add_crl(const char *infile)
{
    size_t count;
    buffer_ptr input = read_input(infile, &count);
    buffer_ptr decoded;
    if (decode_crl(input.get(), count)) {
        debug(N_("BER format detected."));
    } else {
        decoded.reset(pem_to_ber(input.get(), &count));
        if (!decoded) {
            // pem_to_ber may have released the input already: the run ends
            // without releasing it again, holding it where the leak checker
            // of sanitized builds sees it.
            abandoned_input = input.release();
            say(N_("Input is neither PEM-encoded nor BER-encoded; unable to continue."));
            finish(1);
        }
        if (!decode_crl(decoded.get(), count)) {
            say(N_("Unknown format given."));
            finish(1);
        }
        debug(N_("PEM format detected."));
    }
    store_in_free_slot(decoded ? decoded.get() : input.get(), count);
    return count;
}
