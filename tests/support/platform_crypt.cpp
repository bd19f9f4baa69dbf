/*
 * Rebuilds the platform's encrypted message format on libcrypto. The plaintext is a 16-byte
 * prefix, a 4-byte big-endian length, the XML and the app ID. It is padded to 32-byte blocks with
 * bytes that each hold the pad length, encrypted with AES-256-CBC with OpenSSL's own padding off,
 * and written out as Base64. platform_decrypt reverses these steps and checks each one.
 * platform_msg_signature and parse_sealed_reply cover the XML envelope around the ciphertext.
 */
#include "support/platform_crypt.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <memory>
#include <regex>
#include <stdexcept>
#include <vector>

namespace gw::test {

std::string b64_encode(std::string_view bytes) {
    // Four output characters per started 3-byte group, plus one for the NUL that EVP_EncodeBlock
    // writes; 5 bytes need 9.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<size_t>(n));
    return out;
}

std::string b64_decode(std::string_view text) {
    std::string out(text.size() + 4, '\0');
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (n < 0) throw std::runtime_error("bad Base64");
    // EVP_DecodeBlock keeps the zero bytes that stand for the padding.
    size_t size = static_cast<size_t>(n);
    // Each trailing '=' removes one byte: "YQ==" decodes to 3 bytes, then to 1.
    for (size_t i = text.size(); i > 0 && text[i - 1] == '=' && size > 0; --i) --size;
    out.resize(size);
    return out;
}

// The 43-character key gets one '=' to make a 44-character Base64 text, which decodes to 33 bytes
// minus one for the padding, leaving 32.
std::string reference_aes_key(const std::string& encoding_aes_key) { return b64_decode(encoding_aes_key + "="); }

std::string aes_raw(bool encrypt, const std::string& key, const std::string& data) {
    if (key.size() != 32 || data.size() % 16 != 0) throw std::runtime_error("unfit key or data");
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    auto* k = reinterpret_cast<const unsigned char*>(key.data());
    std::string out(data.size() + 32, '\0');
    int n = 0, m = 0;
    // The key is passed as the IV too; AES-CBC uses only 16 IV bytes, so the IV is the key's first
    // 16 bytes.
    if (EVP_CipherInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, k, k, encrypt ? 1 : 0) != 1 ||
        EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1 ||
        EVP_CipherUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &n,
                         reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size())) != 1 ||
        EVP_CipherFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + n, &m) != 1)
        throw std::runtime_error("cipher failed");
    out.resize(static_cast<size_t>(n + m));
    return out;
}

std::string be32(uint32_t n) {
    // Big-endian: 300 gives the bytes 00 00 01 2C.
    return {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8), static_cast<char>(n)};
}

std::string platform_plaintext(const std::string& xml, const std::string& app_id, const std::string& prefix) {
    return prefix + be32(static_cast<uint32_t>(xml.size())) + xml + app_id;
}

std::string pad32(std::string text) {
    // The pad is always 1 to 32 bytes: 50 bytes get 14 bytes of value 14, and 64 bytes get a full
    // block of 32s.
    size_t pad = 32 - text.size() % 32;
    text.append(pad, static_cast<char>(pad));
    return text;
}

std::string seal_padded(const std::string& padded, const std::string& encoding_aes_key) {
    return b64_encode(aes_raw(true, reference_aes_key(encoding_aes_key), padded));
}

std::string platform_encrypt(const std::string& xml, const std::string& app_id, const std::string& encoding_aes_key) {
    return seal_padded(pad32(platform_plaintext(xml, app_id)), encoding_aes_key);
}

std::optional<PlatformOpened> platform_decrypt(const std::string& encrypt_text, const std::string& encoding_aes_key) {
    std::string cipher;
    try {
        cipher = b64_decode(encrypt_text);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    // A multiple of 32 is also a multiple of 16, so aes_raw cannot throw for the size.
    if (cipher.empty() || cipher.size() % 32 != 0) return std::nullopt;
    const std::string plain = aes_raw(false, reference_aes_key(encoding_aes_key), cipher);
    // The last byte gives the pad length, and every one of the last pad bytes must equal it.
    const size_t pad = static_cast<unsigned char>(plain.back());
    if (pad < 1 || pad > 32 || plain.substr(plain.size() - pad) != std::string(pad, static_cast<char>(pad)))
        return std::nullopt;
    const std::string content = plain.substr(0, plain.size() - pad);
    // The 16-byte prefix and the 4-byte length must fit, so content is at least 20 bytes.
    if (content.size() < 20) return std::nullopt;
    uint32_t length = 0;
    for (size_t i = 16; i < 20; ++i) length = length << 8 | static_cast<unsigned char>(content[i]);
    // content.size() is at least 20, so the subtraction cannot wrap. With 40 content bytes and
    // length 15, the XML is bytes 20 to 34 and the app ID is bytes 35 to 39.
    if (length > content.size() - 20) return std::nullopt;
    return PlatformOpened{content.substr(20, length), content.substr(20 + length)};
}

std::string platform_msg_signature(const std::string& token, const std::string& timestamp, const std::string& nonce,
                                   const std::string& encrypt_text) {
    std::vector<std::string> parts{token, timestamp, nonce, encrypt_text};
    // std::string compares as unsigned bytes, so the order is byte order.
    std::sort(parts.begin(), parts.end());
    std::string joined;
    for (const std::string& part : parts) joined += part;
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(joined.data()), joined.size(), digest);
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : digest) {
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}

std::optional<SealedReply> parse_sealed_reply(const std::string& body) {
    // Built once. regex_match must cover the whole body, so whitespace between elements makes it
    // fail; the signature must be 40 lower-case hex digits.
    static const std::regex envelope(
        "<xml><Encrypt><!\\[CDATA\\[([A-Za-z0-9+/=]+)\\]\\]></Encrypt>"
        "<MsgSignature><!\\[CDATA\\[([0-9a-f]{40})\\]\\]></MsgSignature>"
        "<TimeStamp>([0-9]+)</TimeStamp><Nonce><!\\[CDATA\\[([0-9A-Za-z]+)\\]\\]></Nonce></xml>");
    std::smatch m;
    if (!std::regex_match(body, m, envelope)) return std::nullopt;
    return SealedReply{m[1], m[2], m[3], m[4]};
}

} // namespace gw::test
