/*
 * Computes SHA-1 with OpenSSL's one-shot SHA1 and returns the 20 raw digest bytes, not hex.
 */
#include "support/reference_sha1.h"

#include <openssl/sha.h>

namespace gw::test {

std::string reference_sha1(std::string_view bytes) {
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    return std::string(reinterpret_cast<const char*>(digest), sizeof digest);
}

} // namespace gw::test
