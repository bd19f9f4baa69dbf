#pragma once
// AES-256-CBC without padding, and random bytes, both from libcrypto. The
// callers add and check their own padding.
#include <optional>
#include <string>
#include <string_view>

namespace gw {

// `key` is 32 bytes, `iv` 16 and `data` a whole number of 16-byte blocks;
// nullopt otherwise or when the cipher fails.
std::optional<std::string> aes256_cbc_encrypt(std::string_view key, std::string_view iv, std::string_view data);
std::optional<std::string> aes256_cbc_decrypt(std::string_view key, std::string_view iv, std::string_view data);

// `count` bytes from the cryptographic generator; nullopt when it fails.
std::optional<std::string> random_bytes(size_t count);

} // namespace gw
