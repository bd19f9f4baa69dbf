/*
 * Builds the platform's encrypted message format from the AES, random-byte and Base64 helpers.
 * aes_key_of turns the key text into the 32-byte key. decrypt_message and encrypt_message undo
 * each other's layout, and both use the key's first 16 bytes as the IV. message_signature gives
 * the SHA-1 check over the Encrypt text.
 */
#include "crypto/message_crypt.h"

#include "crypto/aes_cbc.h"
#include "crypto/digest.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace gw {
namespace {

constexpr size_t key_size = 32;
constexpr size_t iv_size = 16;
constexpr size_t prefix_size = 16;
constexpr size_t length_size = 4;
constexpr size_t pad_block = 32;
constexpr size_t cipher_block = 16;

unsigned char byte_at(std::string_view text, size_t i) { return static_cast<unsigned char>(text[i]); }

} // namespace

std::optional<std::string> aes_key_of(std::string_view encoding_aes_key) {
    if (encoding_aes_key.size() != 43) return std::nullopt;
    // 43 Base64 digits carry 258 bits. The added '=' completes the last group of four, and the
    // decoder drops its 2 spare bits. Forty digits give 30 bytes and the final three digits give 2
    // more, for 32 in all.
    std::optional<std::string> key = Digest::from_base64(std::string(encoding_aes_key) + "=");
    if (!key || key->size() != key_size) return std::nullopt;
    return key;
}

std::optional<OpenedMessage> decrypt_message(std::string_view aes_key, std::string_view encrypt_text) {
    if (aes_key.size() != key_size) return std::nullopt;
    std::optional<std::string> cipher_text = Digest::from_base64(encrypt_text);
    if (!cipher_text || cipher_text->empty() || cipher_text->size() % cipher_block != 0) return std::nullopt;
    std::optional<std::string> plain = aes256_cbc_decrypt(aes_key, aes_key.substr(0, iv_size), *cipher_text);
    // With cipher padding off, the plaintext must be exactly as long as the ciphertext; any other
    // length is rejected.
    if (!plain || plain->size() != cipher_text->size()) return std::nullopt;

    // The last byte says how many bytes of padding there are, and each of
    // them holds that count.
    const size_t pad = byte_at(*plain, plain->size() - 1);
    // pad may be as large as 32, not just 16, because encryption pads to 32-byte blocks.
    if (pad < 1 || pad > pad_block || pad > plain->size()) return std::nullopt;
    for (size_t i = plain->size() - pad; i < plain->size(); ++i)
        if (byte_at(*plain, i) != pad) return std::nullopt;
    const std::string_view content = std::string_view(*plain).substr(0, plain->size() - pad);

    if (content.size() < prefix_size + length_size) return std::nullopt;
    uint32_t length = 0;
    // The four bytes after the 16-byte prefix are read big-endian; for example, 00 00 01 2C gives
    // 300.
    for (size_t i = 0; i < length_size; ++i) length = length << 8 | byte_at(content, prefix_size + i);
    const std::string_view rest = content.substr(prefix_size + length_size);
    // Whatever follows the declared length of XML is taken as the app ID, which may be empty.
    if (length > rest.size()) return std::nullopt;
    return OpenedMessage{std::string(rest.substr(0, length)), std::string(rest.substr(length))};
}

std::string encrypt_message(std::string_view aes_key, std::string_view prefix, std::string_view xml_utf8,
                            std::string_view app_id) {
    if (aes_key.size() != key_size || prefix.size() != prefix_size || xml_utf8.size() > UINT32_MAX) return {};
    const auto length = static_cast<uint32_t>(xml_utf8.size());
    std::string plain(prefix);
    for (int shift = 24; shift >= 0; shift -= 8) plain += static_cast<char>((length >> shift) & 0xff);
    plain += xml_utf8;
    plain += app_id;
    // pad runs from 1 to 32, and is a full 32 when the text is already a multiple of 32. For
    // example, 70 bytes give 32 - 6 = 26, making 96 bytes, which is also whole cipher blocks.
    const size_t pad = pad_block - plain.size() % pad_block;
    plain.append(pad, static_cast<char>(pad));
    std::optional<std::string> cipher_text = aes256_cbc_encrypt(aes_key, aes_key.substr(0, iv_size), plain);
    return cipher_text ? Digest::base64(*cipher_text) : std::string();
}

std::string encrypt_message(std::string_view aes_key, std::string_view xml_utf8, std::string_view app_id) {
    std::optional<std::string> prefix = random_bytes(prefix_size);
    return prefix ? encrypt_message(aes_key, *prefix, xml_utf8, app_id) : std::string();
}

std::string message_signature(std::string_view token, std::string_view timestamp, std::string_view nonce,
                              std::string_view encrypt_text) {
    std::array<std::string_view, 4> parts{token, timestamp, nonce, encrypt_text};
    // Sorting in byte order makes the signature independent of the order of the arguments.
    std::sort(parts.begin(), parts.end());
    std::string joined;
    for (std::string_view part : parts) joined += part;
    return Digest::sha1_hex(joined);
}

} // namespace gw
