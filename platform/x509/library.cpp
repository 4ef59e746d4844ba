// Configuration and start of the toolkit.
#include <openssl/crypto.h>

#include <cstdlib>
#include <new>

#include "platform/x509/internal.h"

namespace {

// libcrypto's allocations fail as the process's own do: through the new
// handler, which may free memory and have the allocation tried again, or
// end the run.  Without one, libcrypto sees the failure as it would.
template <typename Attempt>
void *allocate(size_t count, Attempt attempt)
{
    for (;;) {
        void *block = attempt();
        if (block != nullptr || count == 0)
            return block;
        std::new_handler handler = std::get_new_handler();
        if (handler == nullptr)
            return nullptr;
        handler();
    }
}

void *crypto_malloc(size_t count, const char *, int)
{
    // A zero count gets null, as from libcrypto's own allocator.
    return allocate(count, [&] { return count ? std::malloc(count) : nullptr; });
}

void *crypto_realloc(void *block, size_t count, const char *, int)
{
    if (count == 0) {
        std::free(block);
        return nullptr;
    }
    return allocate(count, [&] { return std::realloc(block, count); });
}

void crypto_free(void *block, const char *, int)
{
    std::free(block);
}

} // namespace

int xtk_x509_library_set_default_config(xtk_config *config)
{
    if (config == nullptr)
        return 1;
    *config = xtk_config{};
    return 0;
}

int xtk_x509_library_initialize(xtk_config *config)
{
    // libcrypto's decoder takes BER as it comes; a run that asks for DER
    // only would get less checking than it asked for, so it does not start.
    if (config == nullptr || config->strict_der != 0)
        return 0;
    // Refused once libcrypto has allocated anything (a second start, or a
    // test that used it before): it then keeps its own allocator.
    CRYPTO_set_mem_functions(crypto_malloc, crypto_realloc, crypto_free);
    return OPENSSL_init_crypto(0, nullptr) == 1;
}

const char *xtk_library_version() { return OpenSSL_version(OPENSSL_VERSION); }
