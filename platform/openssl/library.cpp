// Configuration and start of the toolkit.
#include "platform/openssl/internal.h"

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
    return OPENSSL_init_crypto(0, nullptr) == 1;
}

const char *xtk_library_version() { return OpenSSL_version(OPENSSL_VERSION); }
