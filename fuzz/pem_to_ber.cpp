// pem_to_ber and the bundle reader on any bytes, in a buffer like the one
// adding reads into.  Who releases the buffer is checked by the sanitizer
// itself: a buffer released twice stops the run, one released by neither
// is reported as a leak.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "ops/pem.h"
#include "platform/xtk.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    auto *buffer = static_cast<unsigned char *>(xtk_malloc(size + 1));
    if (!buffer)
        return 0;
    std::memcpy(buffer, data, size);
    buffer[size] = '\0';

    // A bundle's bodies: non-empty, in order, apart, inside the input, and
    // each decodes on its own without touching it.
    size_t previous_end = 0;
    for (pem_body body : pem_bodies(buffer, size)) {
        if (body.start <= previous_end || body.end <= body.start || body.end > size)
            std::abort();
        previous_end = body.end;
        size_t body_count = 0;
        xtk_free(pem_body_to_ber(buffer, body, &body_count));
    }
    if (std::memcmp(buffer, data, size) != 0)
        std::abort();

    // The input is the caller's again unless no usable body is found.
    const bool kept = pem_has_body(buffer, size);
    size_t count = size;
    unsigned char *decoded = pem_to_ber(buffer, &count);
    // Success gives fewer bytes than the input had; failure leaves the
    // count alone.
    if (decoded ? !kept || count > size : count != size)
        std::abort();
    xtk_free(decoded);
    if (kept)
        xtk_free(buffer);
    return 0;
}
