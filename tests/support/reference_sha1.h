#pragma once
// SHA-1 from the system's own library, a second opinion beside the
// program's digest: libcrypto on Linux (reference_sha1_openssl.cpp), CNG on
// Windows (reference_sha1_windows.cpp).
#include <string>
#include <string_view>

namespace gw::test {

// The 20 bytes of the digest.
std::string reference_sha1(std::string_view bytes);

} // namespace gw::test
