/*
 * Wraps OpenSSL's EVP interface for unpadded AES-256-CBC and for random bytes. Encryption and
 * decryption both go through run. It checks the sizes first, then holds the cipher context in a
 * unique_ptr so that every return path frees it. Any failed step yields nullopt.
 */
#include "crypto/aes_cbc.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <climits>
#include <memory>

namespace gw {
namespace {

constexpr size_t key_size = 32;
constexpr size_t block = 16;

struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

const unsigned char* bytes_of(std::string_view text) { return reinterpret_cast<const unsigned char*>(text.data()); }

std::optional<std::string> run(bool encrypt, std::string_view key, std::string_view iv, std::string_view data) {
    // Anything the cipher cannot take without padding is turned away before OpenSSL is called: a
    // key other than 32 bytes, an IV other than 16 bytes, data that is not whole blocks, or data
    // longer than the int length the EVP calls accept. Empty data passes these checks and yields
    // an empty string.
    if (key.size() != key_size || iv.size() != block || data.size() % block != 0 || data.size() > INT_MAX)
        return std::nullopt;
    CipherContext context(EVP_CIPHER_CTX_new());
    if (!context) return std::nullopt;
    if (EVP_CipherInit_ex(context.get(), EVP_aes_256_cbc(), nullptr, bytes_of(key), bytes_of(iv), encrypt ? 1 : 0) !=
        1)
        return std::nullopt;
    EVP_CIPHER_CTX_set_padding(context.get(), 0);
    // Without padding the output is exactly as long as the input.
    std::string out(data.size() + block, '\0');
    auto* target = reinterpret_cast<unsigned char*>(out.data());
    int written = 0, last = 0;
    if (EVP_CipherUpdate(context.get(), target, &written, bytes_of(data), static_cast<int>(data.size())) != 1)
        return std::nullopt;
    if (EVP_CipherFinal_ex(context.get(), target + written, &last) != 1) return std::nullopt;
    // The final size is the sum of what Update and Final report, which trims the extra block of
    // room reserved above.
    out.resize(static_cast<size_t>(written) + static_cast<size_t>(last));
    return out;
}

} // namespace

std::optional<std::string> aes256_cbc_encrypt(std::string_view key, std::string_view iv, std::string_view data) {
    return run(true, key, iv, data);
}

std::optional<std::string> aes256_cbc_decrypt(std::string_view key, std::string_view iv, std::string_view data) {
    return run(false, key, iv, data);
}

std::optional<std::string> random_bytes(size_t count) {
    if (count > INT_MAX) return std::nullopt;
    std::string out(count, '\0');
    // A count of zero returns an empty string without calling RAND_bytes.
    if (count == 0) return out;
    if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(count)) != 1) return std::nullopt;
    return out;
}

} // namespace gw
