// Digests of byte strings.
#include <openssl/evp.h>

#include "platform/xtk.h"

// True only when libcrypto reports success and a full 32 bytes were written.
bool xtk_sha256(const unsigned char *bytes, size_t count, unsigned char digest[32])
{
    unsigned int length = 0;
    return EVP_Digest(bytes, count, digest, &length, EVP_sha256(), nullptr) == 1 &&
           length == 32;
}
