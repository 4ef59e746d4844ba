// Digests of byte strings.
#include <openssl/evp.h>

#include "platform/xtk.hpp"

// Hashes a byte string with one call to libcrypto, and returns nothing when that call fails or
// reports a length other than 32.
std::optional<std::array<unsigned char, 32>> xtk_sha256(
    std::span<const unsigned char> bytes)
{
    std::array<unsigned char, 32> digest{};
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length,
                   EVP_sha256(), nullptr) != 1 ||
        length != digest.size())
        return std::nullopt;
    return digest;
}
