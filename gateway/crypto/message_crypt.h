#pragma once
// crypto/: digests, AES-256-CBC (libcrypto or CNG, chosen in CMake) and the
// message crypt built on them; plain C++ over common/.
//
// The platform's message encryption for accounts in safe or compatible
// mode. A message travels as the Encrypt text: Base64 of AES-256-CBC over
// 16 random bytes, the message's length (4 bytes, big-endian), the message
// XML and the account's appID, padded PKCS#7-style to 32-byte blocks. The
// key is Base64 of the account's EncodingAESKey + "=", its first 16 bytes
// the IV.
#include <optional>
#include <string>
#include <string_view>

namespace gw {

// The 32-byte AES key of a 43-character EncodingAESKey; nullopt when the
// text is not such a key.
std::optional<std::string> aes_key_of(std::string_view encoding_aes_key);

struct OpenedMessage {
    std::string xml_utf8;
    std::string app_id;
};

// Nullopt for anything malformed: bad Base64, a length that is not whole
// blocks, bad padding, a plaintext too short for its length field.
std::optional<OpenedMessage> decrypt_message(std::string_view aes_key, std::string_view encrypt_text);

// The Encrypt text of `xml_utf8` for `app_id`, behind `prefix` (16 bytes);
// empty when the key or prefix is unfit or the cipher fails.
std::string encrypt_message(std::string_view aes_key, std::string_view prefix, std::string_view xml_utf8,
                            std::string_view app_id);
// The same behind 16 fresh random bytes.
std::string encrypt_message(std::string_view aes_key, std::string_view xml_utf8, std::string_view app_id);

// msg_signature: SHA-1 hex of the four texts sorted in byte order and
// joined, as the platform computes it.
std::string message_signature(std::string_view token, std::string_view timestamp, std::string_view nonce,
                              std::string_view encrypt_text);

} // namespace gw
