// pem_to_ber and the bundle reader on any bytes, in a buffer like the one
// adding reads into.
#include <sanitizer/allocator_interface.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "ops/pem.h"
#include "platform/xtk.hpp"

namespace {

// Whether pem_to_ber released the input, which only the allocator sees.
const volatile void *input = nullptr;
bool input_released = false;

void on_malloc(const volatile void *, size_t) {}
void on_free(const volatile void *block)
{
    if (block && block == input)
        input_released = true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    if (!__sanitizer_install_malloc_and_free_hooks(on_malloc, on_free))
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    auto *buffer = static_cast<unsigned char *>(xtk_malloc(size + 1));
    if (!buffer)
        return 0;
    std::memcpy(buffer, data, size);
    buffer[size] = '\0';
    input = buffer;
    input_released = false;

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

    size_t count = size;
    unsigned char *decoded = pem_to_ber(buffer, &count);
    // Success keeps the input and gives fewer bytes than it had; failure
    // leaves the count alone.  The input is the caller's again unless no
    // usable body was found.
    if (decoded ? input_released || count > size : count != size)
        std::abort();
    xtk_free(decoded);
    if (!input_released)
        xtk_free(buffer);
    input = nullptr;
    return 0;
}
