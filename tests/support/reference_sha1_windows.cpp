/*
 * Computes SHA-1 through Windows CNG. It opens the SHA-1 provider, creates a hash object, feeds it
 * a copy of the input, finishes into a 20-byte buffer, and releases the handles in reverse order.
 */
#include "support/reference_sha1.h"

#include <windows.h>
#include <bcrypt.h>

#include <string>

namespace gw::test {

std::string reference_sha1(std::string_view bytes) {
    std::string input(bytes);  // BCryptHashData takes a writable pointer
    // Zero-filled, so if opening the provider or creating the hash fails, the function still
    // returns 20 bytes instead of throwing.
    unsigned char digest[20] = {};
    BCRYPT_ALG_HANDLE alg = nullptr;
    if (BCryptOpenAlgorithmProvider(&alg, BCRYPT_SHA1_ALGORITHM, nullptr, 0) == 0) {
        BCRYPT_HASH_HANDLE hash = nullptr;
        if (BCryptCreateHash(alg, &hash, nullptr, 0, nullptr, 0, 0) == 0) {
            BCryptHashData(hash, reinterpret_cast<PUCHAR>(input.data()), static_cast<ULONG>(input.size()), 0);
            BCryptFinishHash(hash, digest, sizeof digest, 0);
            BCryptDestroyHash(hash);
        }
        BCryptCloseAlgorithmProvider(alg, 0);
    }
    return std::string(reinterpret_cast<const char*>(digest), sizeof digest);
}

} // namespace gw::test
