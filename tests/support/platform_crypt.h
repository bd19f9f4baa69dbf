#pragma once
// The platform's side of safe mode, built straight on libcrypto, so that
// the gateway's own message crypt is checked against a second opinion.
#include <optional>
#include <string>
#include <string_view>

namespace gw::test {

// A key as the platform hands it out: 43 letters and digits. Its last
// character carries two bits that the AES key does not use.
inline const std::string kEncodingAesKey = "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFz";
inline const std::string kTestPrefix = "0123456789abcdef";

std::string b64_encode(std::string_view bytes);
std::string b64_decode(std::string_view text);

// The 32 AES key bytes of an EncodingAESKey.
std::string reference_aes_key(const std::string& encoding_aes_key = kEncodingAesKey);

// AES-256-CBC without padding, the IV being the key's first 16 bytes.
std::string aes_raw(bool encrypt, const std::string& key, const std::string& data);

std::string be32(uint32_t n);
// prefix + length (4 bytes, big-endian) + xml + appID, unpadded.
std::string platform_plaintext(const std::string& xml, const std::string& app_id,
                               const std::string& prefix = kTestPrefix);
// Padded PKCS#7-style to 32-byte blocks.
std::string pad32(std::string text);
// The Encrypt text of these (already padded) bytes.
std::string seal_padded(const std::string& padded, const std::string& encoding_aes_key = kEncodingAesKey);
std::string platform_encrypt(const std::string& xml, const std::string& app_id,
                             const std::string& encoding_aes_key = kEncodingAesKey);

struct PlatformOpened {
    std::string xml;
    std::string app_id;
};
// Opens an Encrypt text the way the platform does; nullopt when the
// padding or the length is wrong.
std::optional<PlatformOpened> platform_decrypt(const std::string& encrypt_text,
                                               const std::string& encoding_aes_key = kEncodingAesKey);

// SHA-1 hex of the four texts sorted in byte order and joined.
std::string platform_msg_signature(const std::string& token, const std::string& timestamp, const std::string& nonce,
                                   const std::string& encrypt_text);

// The fields of a sealed reply, when `body` is exactly the envelope.
struct SealedReply {
    std::string encrypt, msg_signature, timestamp, nonce;
};
std::optional<SealedReply> parse_sealed_reply(const std::string& body);

} // namespace gw::test
